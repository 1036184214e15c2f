// User memory maps of the stand-in kernel layer (user_memory_map.cpp), made by the loader for
// an mmap request of a session.
#pragma once

#include <cstdint>

#include <qvoxm/usermem.h>
#include <qvsim/usermem.h>

namespace qvsim::detail
{

// A user memory map: a reserved, unbacked range of a user space.
nQVOXM_tUserMemMap createUserMemMap(UserSpace& space, uint64_t size, uint32_t accessMode);
void destroyUserMemMap(nQVOXM_tUserMemMap map);

}  // namespace qvsim::detail
