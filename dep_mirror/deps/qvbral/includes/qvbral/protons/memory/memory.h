// Kernel-heap allocation with status.
//
// Objects:   T* p = new (status, kind) T(...);   // null when status was fatal or no memory
//            if (p == nullptr) { return neutral; }
//            delete p;                           // null is ignored
// Arrays:    T* a = new (status, kind) T[n];  ...  delete[] a;
// Raw:       void* b = nQVBRAL200_allocateMemory(size, status);  ...  nQVOXM100_free(b);
//
// kind is the allocation-kind flag (0 or 1) of the construction site; both kinds come from the same
// kernel heap and the kind is kept in the block's 16-byte header {blockSize = size + 16, kind}. On
// failure kStatusMemoryFull is set with component "qv5917_driver".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

#include <qvbral/quarks/status/status.h>
#include <qvoxm/heap.h>

// Header in front of every block handed out by the status-taking allocation operators.
struct nQVBRAL200_tAllocationHeader
{
   uint64_t blockSize;  // requested size + 16
   uint64_t kind;       // allocation kind given to the operator
};
static_assert(sizeof(nQVBRAL200_tAllocationHeader) == 16, "allocation header is 16 bytes");

constexpr uint64_t nQVBRAL200_kAllocationHeaderSize = 16;
// Source lines reported for a failed kernel-heap allocation, by allocation kind.
constexpr uint64_t nQVBRAL200_kAllocationFailureLineKind1 = 520;
constexpr uint64_t nQVBRAL200_kAllocationFailureLineKind0 = 393;

// The name of this header as the compiler spells it; reported for failed allocations.
inline const char* nQVBRAL200_memoryHeaderFile()
{
   return __FILE__;
}

// Header-less allocation of exactly size bytes from the kernel heap. Returns null without
// calling the heap when the record is fatal; sets kStatusMemoryFull when the heap has no memory.
inline void* nQVBRAL200_allocateMemory(size_t size, nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != 0);
   if (statusPtr->code < 0)
   {
      return nullptr;
   }
   void* block = nQVOXM100_malloc(size);
   if (block == nullptr)
   {
      nQVBRALS100_tStatus_setCode(statusPtr, nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME,
                                  nQVBRAL200_memoryHeaderFile(),
                                  nQVBRAL200_kAllocationFailureLineKind1);
   }
   return block;
}

inline void* nQVBRAL200_allocateMemory(size_t size, nQVBRALS100::tStatus& status)
{
   return nQVBRAL200_allocateMemory(size, static_cast<nQVBRALS100_tStatus*>(&status));
}

// Status-taking allocation operators. The matching placement deletes exist for the
// language's sake; objects are released with plain delete / delete[].
void* operator new(size_t size, nQVBRALS100::tStatus& status, bool kind) noexcept;
void* operator new[](size_t size, nQVBRALS100::tStatus& status, bool kind) noexcept;
void operator delete(void* object, nQVBRALS100::tStatus& status, bool kind) noexcept;
void operator delete[](void* object, nQVBRALS100::tStatus& status, bool kind) noexcept;
