// Presents a front-end accessor (the isolated-FPGA mailbox) as the memory accessor beneath a device
// window. Every access is exactly one 32-bit word at the window offset, passed through unchanged as
// the accessor's offset: a size other than 4 gives kStatusInvalidParameter with no access. An
// offset at or beyond the adapter's size takes the assertion path (the window above keeps ranges
// inside). Errors of the accessor (mailbox time-outs) reach the caller's status.
#pragma once

#include <stdint.h>

#include <deviceWindow/memory/MemoryAccessor.h>
#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>

namespace drevantsharedsource
{

class FrontEndAccessorToDeviceWindowAdapter : public devicewindow::UnbracketedMemoryAccessor
{
public:
   // The accessor is not owned and must outlive the adapter.
   FrontEndAccessorToDeviceWindowAdapter(FrontEndAccessorInterface* accessor,
                                         uint64_t addressSpaceSize);
   ~FrontEndAccessorToDeviceWindowAdapter() override;

   void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* destination,
             nQVBRALS100::tStatus& status) override;
   void write(const void* source, uint64_t offsetInBytes, uint64_t sizeInBytes,
              nQVBRALS100::tStatus& status) override;
   uint64_t getSizeInBytes() override { return _addressSpaceSize; }

private:
   bool admits(uint64_t offsetInBytes, uint64_t sizeInBytes, nQVBRALS100::tStatus& status) const;

   FrontEndAccessorInterface* _accessor;
   uint64_t _addressSpaceSize;
};

}  // namespace drevantsharedsource
