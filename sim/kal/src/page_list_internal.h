// Page-list internals of the stand-in kernel layer (page_list.cpp), for user memory maps of page
// lists (user_memory_map.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include <qvoxm/dma.h>

#include "physical_memory.h"

namespace qvsim::detail
{

// Pages [firstPage, firstPage + pageCount) of a page list when they are consecutive pages of
// one block: the block and the index of the first; false otherwise.
bool pageListRange(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
                   std::shared_ptr<MemoryBlock>* block, uint64_t* index);

}  // namespace qvsim::detail
