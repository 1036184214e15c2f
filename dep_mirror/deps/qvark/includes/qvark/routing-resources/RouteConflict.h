// One conflict of a reservation, copied to user mode unchanged (16 bytes).
#pragma once

#include <stdint.h>

namespace qvark
{

struct RouteConflict
{
   uint64_t owner;    // owner of the conflicting route
   uint32_t routeId;  // ID of the conflicting route
   uint8_t padding[4];
};
static_assert(sizeof(RouteConflict) == 16, "a route conflict is 16 bytes");

}  // namespace qvark
