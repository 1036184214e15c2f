/*
 * Locates the configuration port's data window from one bridge register and builds the flash
 * access chain on it: the SPI controller works through the window, and the flash controller drives
 * the SPI and write-protect controllers. It all happens in the constructor's initialiser list
 * under one shared status. The members must stay declared in this order, because later ones take
 * the addresses of earlier ones.
 */
#include <qv5917_driver/controllers/TMX9Controllers.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

uint32_t TMX9Controllers::readWindowRegister(TMX9RegMaps& regMaps, nQVBRALS100::tStatus& status)
{
   TMX9RegMaps::tConfigPortWindowRegMap::tConfigPortWindowBaseSizeRegister& reg =
       regMaps.getConfigPortWindowRegMap().ConfigPortWindowBaseSizeRegister;
   QV_RETURN_VALUE_IF_FATAL(status, reg.getRegister());
   // A failed read leaves its error and the soft copy.
   return reg.readRegister(status);
}

TMX9RegMaps::tWindow TMX9Controllers::dataWindowOf(const TMX9RegMaps::tWindow& bar0,
                                                   TMX9RegMaps& regMaps,
                                                   nQVBRALS100::tStatus& status)
{
   // A register value of 0x0001000C gives 1 << 12 = 4,096 bytes here and base 0x00010000 below.
   // The mask caps the exponent at 31, so the 64-bit shift is defined for whatever the register
   // holds.
   const uint64_t size = 1ull << (readWindowRegister(regMaps, status) & kWindowSizeLog2Mask);
   const uint64_t base = readWindowRegister(regMaps, status) & kWindowBaseMask;
   QV_RETURN_VALUE_IF_FATAL(status, TMX9RegMaps::tWindow());
   const uint64_t barSize = bar0.getMappedSize();
   // The order of the tests matters: base > barSize comes first so that barSize - base cannot
   // wrap. With a BAR of 0x20000 bytes and base 0x1F000, 0x1000 bytes remain and a size of 0x2000
   // is refused.
   if (bar0.getAddress() == nullptr || base > barSize || size > barSize - base)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return TMX9RegMaps::tWindow();
   }
   return TMX9RegMaps::tWindow(static_cast<uint8_t*>(bar0.getAddress()) + base, size);
}

TMX9Controllers::TMX9Controllers(const TMX9RegMaps::tWindow& bar0, TMX9RegMaps& regMaps,
                                 nQVBRALS100::tStatus& status)
    : _dataWindow(dataWindowOf(bar0, regMaps, status)),
      _spiController(&regMaps.getConfigPortSPIRegMap(), &regMaps.getConfigPortWindowRegMap(),
                     &_dataWindow, regMaps.getSPILock()),
      _writeProtectController(regMaps.getDORegMap(), kWriteProtectLineMask, status),
      _flashController(kFlashSizeInBytes,
                       1ull << (readWindowRegister(regMaps, status) & kWindowSizeLog2Mask),
                       &_spiController, &_writeProtectController,
                       static_cast<int32_t>(kStatusFlashTimeout), status)
{
}

}  // namespace qv5917_driver
