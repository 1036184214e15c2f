// User-memory internals of the stand-in kernel layer (usermem.cpp): pinning of user pages for
// page lists (page_list.cpp), and the ranges of a user space that user memory maps
// (user_memory_map.cpp) reserve and back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <qvsim/pci.h>
#include <qvsim/usermem.h>

#include "physical_memory.h"

namespace qvsim::detail
{

// Pins the pages [address, address + pages * page size) of a user space: every page must be
// mapped to memory the process may read, and write when `forWriting`. False (nothing pinned)
// otherwise. The pages stay valid for the holder of the references whatever becomes of the
// mapping afterwards.
bool pinUserPages(UserSpace& space, uint64_t address, uint64_t pages, bool forWriting,
                  std::vector<PageRef>* out);

// Reserves an unbacked range of `size` bytes (whole pages, a guard page after) with the access
// given; its address. Throws std::bad_alloc when the space has no free range so large.
uint64_t reserveUserRange(UserSpace& space, uint64_t size, UserSpace::Access access);
// Gives the range reserved at `address` back (nothing when there is none).
void releaseUserRange(UserSpace& space, uint64_t address);
// Backs the range reserved at `address`, from its start, with `size` bytes of memory from page
// `firstPage` of the block, or of the device's memory from byte `offset`.
void backUserRange(UserSpace& space, uint64_t address, std::shared_ptr<MemoryBlock> block,
                   uint64_t firstPage, uint64_t size);
void backUserRangeWithDevice(UserSpace& space, uint64_t address,
                             std::shared_ptr<BarDevice> device, uint64_t offset, uint64_t size);

}  // namespace qvsim::detail
