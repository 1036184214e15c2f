// The scratch heap of a route calculation, reservation or reset-route calculation: lives on the
// caller's stack, hands out memory from kernel-heap blocks it grows one block at a time, never
// reuses memory, and frees every block at once when destroyed. Only the live allocation count
// goes down on a free, so a destruction with allocations still live is caught.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qvark
{

constexpr uint32_t QVARK_GROW_ONLY_HEAP_SIGNATURE = 0xFEEB1Eu;
// Block sizes of the scratch heaps.
constexpr uint64_t kRouteCalculationHeapBlockSize = 2048;
constexpr uint64_t kReservationHeapBlockSize = 512;
constexpr uint32_t kScratchHeapAlignment = 8;

class GrowOnlyHeap
{
public:
   struct BlockHeader
   {
      BlockHeader* next;
      BlockHeader* previous;
      uint64_t size;
      GrowOnlyHeap* heap;
   };
   static_assert(sizeof(BlockHeader) == 32, "a block header is 32 bytes");

   GrowOnlyHeap(uint64_t blockSize, uint32_t alignment);
   // Asserts that no allocation is live, frees every block and clears the signature.
   ~GrowOnlyHeap();

   // size bytes at the alignment, or null when the kernel heap has no block to give.
   void* allocate(uint64_t size);
   // Lowers the live allocation count; the memory is not reused.
   void deallocate(void* pointer);

   uint32_t getLiveAllocationCount() const { return allocatedBlockCount; }
   uint32_t getBlockCount() const { return numBlocks; }
   uint32_t getAllocationCount() const { return numAllocations; }
   uint64_t getTotalBytes() const { return totalBytes; }

private:
   void releaseOne();

   BlockHeader blockList;  // list head: next is the first block, previous the last
   uint8_t* current;
   uint64_t remaining;
   uint64_t blockSize;
   uint32_t alignment;
   uint32_t allocatedBlockCount;  // live allocations
   uint32_t signatureForSanity;
   uint64_t totalBytes;
   uint32_t numBlocks;
   uint32_t numAllocations;

   GrowOnlyHeap(const GrowOnlyHeap&) = delete;
   GrowOnlyHeap& operator=(const GrowOnlyHeap&) = delete;
};

// The resize callback over a scratch heap (context): a new size of 0 frees the old pointer and
// returns null; otherwise the old pointer (if any) is freed and a new block of the size returned
// (the old contents are not carried over), null when none could be had.
void* growOnlyHeapResizeFn(void* oldPointer, size_t newSize, void* heap);

}  // namespace qvark
