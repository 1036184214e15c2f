/*
 * Reads and writes PCI configuration space through the kernel layer and searches the capability
 * list. Each accessor validates the description through handleOf, then checks the status, then
 * makes one kernel call. The capability search is built on these accessors and relies on their
 * returning 0 on failure.
 */
#include <qvbral/protons/pci/pciConfigSpace.h>

#include <qvoxm/pci.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

nQVOXM_tPCIHandle handleOf(const tPCIDeviceDescription* device)
{
   QVSDBG_ASSERT(device != NULL);
   QVSDBG_ASSERT(device->busType == nQVBRAL200_kBusTypePCI);
   return static_cast<nQVOXM_tPCIHandle>(device->kernelPCIHandle);
}

}  // namespace

uint8_t pciConfigRead8(const tPCIDeviceDescription* device, uint32_t offset,
                       nQVBRALS100::tStatus& status)
{
   const nQVOXM_tPCIHandle handle = handleOf(device);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   uint8_t value = 0;
   if (nQVOXM100_pciConfigRead8(handle, offset, &value) != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusKernelFailure);
      return 0;
   }
   return value;
}

uint16_t pciConfigRead16(const tPCIDeviceDescription* device, uint32_t offset,
                         nQVBRALS100::tStatus& status)
{
   const nQVOXM_tPCIHandle handle = handleOf(device);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   uint16_t value = 0;
   if (nQVOXM100_pciConfigRead16(handle, offset, &value) != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusKernelFailure);
      return 0;
   }
   return value;
}

void pciConfigWrite16(const tPCIDeviceDescription* device, uint32_t offset, uint16_t value,
                      nQVBRALS100::tStatus& status)
{
   const nQVOXM_tPCIHandle handle = handleOf(device);
   QV_RETURN_IF_FATAL(status);
   if (nQVOXM100_pciConfigWrite16(handle, offset, value) != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusKernelFailure);
   }
}

uint8_t findPCICapability(uint8_t capabilityID, const tPCIDeviceDescription* device,
                          nQVBRALS100::tStatus& status)
{
   handleOf(device);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // Bit 4 of the status register (0x06) says that a capability list exists; its head pointer is
   // at 0x34.
   const uint16_t deviceStatus = pciConfigRead16(device, 0x06, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   if ((deviceStatus & 0x10) != 0)
   {
      uint8_t pointer = pciConfigRead8(device, 0x34, status);
      for (uint32_t hops = 0; pointer != 0 && hops < kPCIMaxCapabilityHops; ++hops)
      {
         const uint16_t entry = pciConfigRead16(device, pointer, status);
         QV_RETURN_VALUE_IF_FATAL(status, 0);
         // The low byte is the ID and the high byte the next pointer: 0x5010 is capability 0x10
         // followed by an entry at 0x50.
         if ((entry & 0xFF) == capabilityID)
         {
            return pointer;
         }
         pointer = static_cast<uint8_t>(entry >> 8);
      }
      // Catches a failed read of the head pointer, which gives 0 and skips the loop.
      QV_RETURN_VALUE_IF_FATAL(status, 0);
   }
   if (capabilityID != kPCICapabilityPCIExpress)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return 0;
   }
   pciConfigWrite16(device, 0x00, 0x5A5A, status);
   const uint8_t fallback = static_cast<uint8_t>(pciConfigRead8(device, 0x0F, status) * 4);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // Offsets below 0x40 belong to the standard header. Byte 0x10 gives 0x40, while 0x40 wraps to 0
   // and is rejected.
   if (fallback >= 0x40 && pciConfigRead8(device, fallback, status) == kPCICapabilityPCIExpress)
   {
      return fallback;
   }
   // Keeps a failed read from being reported as a missing capability.
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
   return 0;
}

}  // namespace nQVBRAL000
