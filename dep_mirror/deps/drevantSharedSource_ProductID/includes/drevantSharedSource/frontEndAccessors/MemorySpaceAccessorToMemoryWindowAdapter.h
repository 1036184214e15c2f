// Presents one mapped window of memory space (the non-isolated FPGA's registers) as the memory
// accessor beneath a device window: a range is read or written as 32-bit words in ascending order.
// Offsets and sizes must be multiples of 4 (kStatusInvalidParameter otherwise, nothing accessed); a
// range beyond the adapter's size takes the assertion path (the window above keeps ranges inside).
// Holds no lock: the memory window above serialises its accesses.
#pragma once

#include <stdint.h>

#include <deviceWindow/memory/MemoryAccessor.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorInterface.h>

namespace drevantsharedsource
{

class MemorySpaceAccessorToMemoryWindowAdapter : public devicewindow::UnbracketedMemoryAccessor
{
public:
   // The memory space is not owned and must outlive the adapter.
   MemorySpaceAccessorToMemoryWindowAdapter(MemorySpaceAccessorInterface* memorySpace,
                                            uint64_t memorySpaceSize);
   ~MemorySpaceAccessorToMemoryWindowAdapter() override;

   void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* destination,
             nQVBRALS100::tStatus& status) override;
   void write(const void* source, uint64_t offsetInBytes, uint64_t sizeInBytes,
              nQVBRALS100::tStatus& status) override;
   uint64_t getSizeInBytes() override { return _memorySpaceSize; }

private:
   // The range check and the alignment check shared by read and write.
   bool admits(uint64_t offsetInBytes, uint64_t sizeInBytes, nQVBRALS100::tStatus& status) const;

   MemorySpaceAccessorInterface* _memorySpace;
   uint64_t _memorySpaceSize;
};

}  // namespace drevantsharedsource
