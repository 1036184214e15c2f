// The DMA configuration of a device: its DMA type and the device description its buffers
// are allocated for. Every device core embeds one (disabled after construction); the PCI
// device's configureDMA sets the type and the description.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

struct tPCIDeviceDescription;
class tPageList;

class tDMAConfiguration
{
public:
   enum tDMAType
   {
      kDMATypeDisabled = 0,
      kDMAType32Bit = 1,  // 32-bit bus addresses
      kDMAType64Bit = 2,  // 64-bit bus addresses
   };

   // Kernel allocation flag added for 32-bit devices.
   static constexpr uint32_t kAllocationFlag32Bit = 2;

   tDMAConfiguration() : _dmaType(kDMATypeDisabled), _description(NULL) {}
   virtual ~tDMAConfiguration() {}

   // Allocates a DMA buffer of at least size bytes into an empty page list (whole pages, on the
   // device's NUMA node when a description is recorded). Returns the size allocated.
   // kStatusNotSupported while DMA is disabled, kStatusInvalidParameter for an alignment that does
   // not divide the page size, kStatusMemoryFull when the kernel layer has no memory (the page list
   // stays empty).
   virtual uint64_t allocateDMABuffer(tPageList& pageList, uint64_t size, uint32_t flags,
                                      nQVBRALS100::tStatus& status, uint64_t alignment);
   // Returns the buffer to the kernel layer and empties the page list.
   virtual void freeDMABuffer(tPageList& pageList);

   tDMAType getDMAType() const { return _dmaType; }
   const tPCIDeviceDescription* getDeviceDescription() const { return _description; }

   // Set by the device's configureDMA.
   void setDMAType(tDMAType type) { _dmaType = type; }
   void setDeviceDescription(const tPCIDeviceDescription* description)
   {
      _description = description;
   }

private:
   tDMAType _dmaType;
   const tPCIDeviceDescription* _description;
};

}  // namespace nQVBRAL000
