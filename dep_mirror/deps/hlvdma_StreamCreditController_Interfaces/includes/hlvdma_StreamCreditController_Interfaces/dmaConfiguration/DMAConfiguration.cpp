/*
 * Chooses the device's DMA width from a capability bit of the bridge core, then brings the core's
 * own control register in line with that choice.
 */
#include <hlvdma_StreamCreditController_Interfaces/dmaConfiguration/DMAConfiguration.h>

#include <qvsdbg/qvsdbg.h>

namespace hlvdma
{

namespace
{

constexpr uint32_t kSupports64BitDMA = 1u << 5;
constexpr uint32_t kHBRCREnable = 1u << 31;
constexpr uint32_t kHBRCR64BitBits = (1u << 14) | (1u << 15);

}  // namespace

void configure64BitDMA(wexeltools::tWEXELWithOffset<0u>& coreMap, nQVBRAL000::tDeviceCore& device,
                       nQVBRALS100::tStatus& status)
{
   const uint32_t coreDR = coreMap.COREDR.readRegister(status);
   QV_RETURN_IF_FATAL(status);
   const bool supports64BitDMA = (coreDR & kSupports64BitDMA) != 0;
   if (!supports64BitDMA)
   {
      qvsdbg_printfLevel(1, "bridge chip without 64-bit DMA (COREDR 0x%08X): using 32-bit DMA\n",
                         coreDR);
   }
   device.configureDMA(supports64BitDMA ? nQVBRAL000::tDMAConfiguration::kDMAType64Bit
                                        : nQVBRAL000::tDMAConfiguration::kDMAType32Bit,
                       status);
   const uint32_t hbrcr = coreMap.HBRCR.readRegister(status);
   // Also covers configureDMA, which has no check of its own: an error from either leaves HBRCR
   // unwritten.
   QV_RETURN_IF_FATAL(status);
   // Other bits keep their value. From 0, 64-bit support gives 0x8000C000; without it, 0x0000C000
   // becomes 0x80000000.
   const uint32_t wanted =
       (hbrcr & ~kHBRCR64BitBits) | kHBRCREnable | (supports64BitDMA ? kHBRCR64BitBits : 0);
   if (wanted != hbrcr)
   {
      coreMap.HBRCR.writeRegister(wanted, status, false);
   }
}

}  // namespace hlvdma
