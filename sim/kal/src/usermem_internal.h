// User-memory internals of the stand-in kernel layer: pinning of user pages for page lists, and
// the user memory maps that the loader creates for mmap.
#pragma once

#include <cstdint>
#include <vector>

#include <qvoxm/usermem.h>
#include <qvsim/usermem.h>

#include "physical_memory.h"

namespace qvsim::detail
{

// Pins the pages [address, address + pages * page size) of a user space; false when a page is
// not mapped to memory.
bool pinUserPages(UserSpace& space, uint64_t address, uint64_t pages, std::vector<PageRef>* out);
// A user memory map: a reserved, unbacked range of a user space.
nQVOXM_tUserMemMap createUserMemMap(UserSpace& space, uint64_t size, uint32_t accessMode);
void destroyUserMemMap(nQVOXM_tUserMemMap map);

}  // namespace qvsim::detail
