// Allocation operators of the driver: status-taking new from the kernel heap with a 16-byte
// header, and the global delete operators that return such a block from its header.

#include <qvbral/protons/memory/memory.h>

namespace
{

void* allocateWithHeader(size_t size, nQVBRALS100::tStatus& status, bool kind)
{
   // The size check comes before the check of the record.
   if (size > SIZE_MAX - nQVBRAL200_kAllocationHeaderSize)
   {
      status.setCode(nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME, __FILE__, 46);
      return nullptr;
   }
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   const uint64_t blockSize = size + nQVBRAL200_kAllocationHeaderSize;
   void* block = nQVOXM100_malloc(blockSize);
   if (block == nullptr)
   {
      status.setCode(
          nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME, nQVBRAL200_memoryHeaderFile(),
          kind ? nQVBRAL200_kAllocationFailureLineKind1 : nQVBRAL200_kAllocationFailureLineKind0);
      return nullptr;
   }
   nQVBRAL200_tAllocationHeader* header = static_cast<nQVBRAL200_tAllocationHeader*>(block);
   header->blockSize = blockSize;
   header->kind = kind ? 1 : 0;
   return header + 1;
}

void releaseWithHeader(void* object)
{
   if (object == nullptr)
   {
      return;
   }
   nQVOXM100_free(static_cast<nQVBRAL200_tAllocationHeader*>(object) - 1);
}

}  // namespace

void* operator new(size_t size, nQVBRALS100::tStatus& status, bool kind) noexcept
{
   return allocateWithHeader(size, status, kind);
}

void* operator new[](size_t size, nQVBRALS100::tStatus& status, bool kind) noexcept
{
   return allocateWithHeader(size, status, kind);
}

void operator delete(void* object, nQVBRALS100::tStatus&, bool) noexcept
{
   releaseWithHeader(object);
}

void operator delete[](void* object, nQVBRALS100::tStatus&, bool) noexcept
{
   releaseWithHeader(object);
}

// Every object of the driver comes from the operators above, so the global delete operators
// return the block that begins at the header.
void operator delete(void* object) noexcept
{
   releaseWithHeader(object);
}
void operator delete[](void* object) noexcept
{
   releaseWithHeader(object);
}
void operator delete(void* object, size_t) noexcept
{
   releaseWithHeader(object);
}
void operator delete[](void* object, size_t) noexcept
{
   releaseWithHeader(object);
}
void operator delete(void* object, const std::nothrow_t&) noexcept
{
   releaseWithHeader(object);
}
void operator delete[](void* object, const std::nothrow_t&) noexcept
{
   releaseWithHeader(object);
}
