/*
 * Hands out memory by moving a pointer through the current block and links each new block into a
 * circular list whose head sits in the object. Freeing only lowers a counter; the destructor walks
 * the list and returns the blocks. The resize callback puts the same heap behind a realloc-like
 * signature.
 */
#include <qvark/topography/GrowOnlyHeap.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace qvark
{

namespace
{

// The alignment must be a power of two for the mask to work: 0x1005 at alignment 8 becomes 0x100C,
// then 0x1008.
uint8_t* alignUp(uint8_t* pointer, uint32_t alignment)
{
   const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
   const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
   return reinterpret_cast<uint8_t*>((value + mask) & ~mask);
}

}  // namespace

GrowOnlyHeap::GrowOnlyHeap(uint64_t blockSize_, uint32_t alignment_)
    : current(nullptr),
      remaining(0),
      blockSize(blockSize_),
      alignment(alignment_),
      allocatedBlockCount(0),
      signatureForSanity(QVARK_GROW_ONLY_HEAP_SIGNATURE),
      totalBytes(0),
      numBlocks(0),
      numAllocations(0)
{
   blockList.next = &blockList;
   blockList.previous = &blockList;
   blockList.size = 0;
   blockList.heap = this;
}

GrowOnlyHeap::~GrowOnlyHeap()
{
   QVSDBG_ASSERT(this->allocatedBlockCount == 0);
   BlockHeader* block = blockList.next;
   while (block != &blockList)
   {
      // The link lies inside the block, so it is read before the block is freed.
      BlockHeader* const next = block->next;
      nQVOXM100_free(block);
      block = next;
   }
   blockList.next = &blockList;
   blockList.previous = &blockList;
   signatureForSanity = 0;
}

void* GrowOnlyHeap::allocate(uint64_t size)
{
   QVSDBG_ASSERT(this->signatureForSanity == QVARK_GROW_ONLY_HEAP_SIGNATURE);
   if (size > remaining)
   {
      const uint64_t header = sizeof(BlockHeader);
      // With 512-byte blocks and the 32-byte header, 480 bytes still fit a normal block; 481 get
      // their own of 481 + 32 + 8 = 521, where the 8 covers the alignment shift. blockSize must
      // exceed the header, as the subtraction is unsigned. What was left in the previous block is
      // given up.
      const uint64_t wanted = size > blockSize - header ? size + header + alignment : blockSize;
      nQVBRALS100::tStatus local;
      void* const memory = nQVBRAL200_allocateMemory(wanted, local);
      if (memory == nullptr)
      {
         return nullptr;
      }
      BlockHeader* const block = static_cast<BlockHeader*>(memory);
      block->size = wanted;
      block->heap = this;
      block->next = &blockList;
      block->previous = blockList.previous;
      blockList.previous->next = block;
      blockList.previous = block;
      ++numBlocks;
      uint8_t* const start = reinterpret_cast<uint8_t*>(block) + header;
      current = alignUp(start, alignment);
      remaining = wanted - header - static_cast<uint64_t>(current - start);
   }
   uint8_t* const result = current;
   uint8_t* const next = alignUp(current + size, alignment);
   const uint64_t step = static_cast<uint64_t>(next - current);
   // Rounding can step past the end: 18 bytes out of 20 remaining advance by 24. Without the clamp
   // the unsigned difference would wrap to a huge value and later allocations would run outside
   // the block.
   remaining = step < remaining ? remaining - step : 0;
   current = next;
   ++allocatedBlockCount;
   ++numAllocations;
   totalBytes += size;
   return result;
}

void GrowOnlyHeap::releaseOne()
{
   QVSDBG_ASSERT(this->allocatedBlockCount != 0);
   --allocatedBlockCount;
}

void GrowOnlyHeap::deallocate(void* pointer)
{
   QVSDBG_ASSERT(this->signatureForSanity == QVARK_GROW_ONLY_HEAP_SIGNATURE);
   if (pointer != nullptr)
   {
      releaseOne();
   }
}

void* growOnlyHeapResizeFn(void* oldPointer, size_t newSize, void* context)
{
   GrowOnlyHeap* const heap = static_cast<GrowOnlyHeap*>(context);
   // The old pointer is given up first, so it no longer counts as live even when the new
   // allocation fails.
   heap->deallocate(oldPointer);
   return newSize == 0 ? nullptr : heap->allocate(newSize);
}

}  // namespace qvark
