// Simulated physical memory of the stand-in kernel layer (physical_memory.cpp). Page lists,
// user spaces and DMA translations hold its blocks; qvsim::dma's machine controls
// (qvsim/dma.h) set how physical addresses are handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common_internal.h"

namespace qvsim::detail
{

// Zeroed, page-aligned host pages with a simulated physical address per page.
struct MemoryBlock
{
   uint8_t* host = nullptr;
   uint64_t pages = 0;
   std::vector<uint64_t> physical;
   ~MemoryBlock();
};
// Null when host memory cannot be had.
std::shared_ptr<MemoryBlock> allocateBlock(uint64_t pages, bool below4G);

// One page of a block.
struct PageRef
{
   std::shared_ptr<MemoryBlock> block;
   uint64_t index = 0;
   uint8_t* host() const { return block->host + index * kPageSize; }
   uint64_t physical() const { return block->physical[index]; }
};

}  // namespace qvsim::detail
