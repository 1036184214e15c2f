/*
 * Carries out a byte-range request from a memory window as a run of 32-bit accesses on the mapped
 * memory space. Range and alignment are settled once in admits before the first access, because
 * the memory space takes no status and the loops have no way to stop on an error.
 */
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorToMemoryWindowAdapter.h>

#include <drevantSharedSource/frontEndAccessors/WindowAdapterChecks.h>

namespace drevantsharedsource
{

MemorySpaceAccessorToMemoryWindowAdapter::MemorySpaceAccessorToMemoryWindowAdapter(
    MemorySpaceAccessorInterface* memorySpace, uint64_t memorySpaceSize)
    : _memorySpace(memorySpace), _memorySpaceSize(memorySpaceSize)
{
}

MemorySpaceAccessorToMemoryWindowAdapter::~MemorySpaceAccessorToMemoryWindowAdapter() {}

bool MemorySpaceAccessorToMemoryWindowAdapter::admits(uint64_t offsetInBytes, uint64_t sizeInBytes,
                                                      nQVBRALS100::tStatus& status) const
{
   const uint64_t memorySpaceSize = _memorySpaceSize;
   // Comparing by subtraction avoids a wrapping offset + size, and the first test keeps the
   // subtraction from going below zero. With a memory space of 0x100 bytes, offset 0xFC and size 8
   // fail, since 0xFC is above 0xF8; size 4 passes.
   const bool inside =
       sizeInBytes <= memorySpaceSize && offsetInBytes <= memorySpaceSize - sizeInBytes;
   QV_WINDOW_ADAPTER_ASSERT(inside, "ASSERT(offsetInBytes + sizeInBytes <= memorySpaceSize)");
   // A size of 0 passes here, and the loops then access nothing.
   if ((offsetInBytes % 4) != 0 || (sizeInBytes % 4) != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   return true;
}

void MemorySpaceAccessorToMemoryWindowAdapter::read(uint64_t offsetInBytes, uint64_t sizeInBytes,
                                                    void* destination, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!admits(offsetInBytes, sizeInBytes, status))
   {
      return;
   }
   uint8_t* bytes = static_cast<uint8_t*>(destination);
   // Offset 0x10 with size 8 reads 0x10, then 0x14.
   for (uint64_t at = 0; at < sizeInBytes; at += 4)
   {
      const uint32_t word = _memorySpace->read32(static_cast<uint32_t>(offsetInBytes + at));
      __builtin_memcpy(bytes + at, &word, 4);
   }
}

void MemorySpaceAccessorToMemoryWindowAdapter::write(const void* source, uint64_t offsetInBytes,
                                                     uint64_t sizeInBytes,
                                                     nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!admits(offsetInBytes, sizeInBytes, status))
   {
      return;
   }
   const uint8_t* bytes = static_cast<const uint8_t*>(source);
   for (uint64_t at = 0; at < sizeInBytes; at += 4)
   {
      uint32_t word = 0;
      // Copied by bytes, so the caller's buffer needs no 4-byte alignment.
      __builtin_memcpy(&word, bytes + at, 4);
      _memorySpace->write32(static_cast<uint32_t>(offsetInBytes + at), word);
   }
}

}  // namespace drevantsharedsource
