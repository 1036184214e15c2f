// A calculated route (temporary, in the calculation's scratch heap) and the route possibility
// reported for each stored route.
#pragma once

#include <stdint.h>

#include <qvgta/algorithms/PathSegment.h>

#include <qvark/topography/Terminal.h>

namespace qvark
{

using PathSegment = qvgta::PathSegment<Edge, Terminal>;

// Route states.
constexpr uint32_t kRouteStateCalculated = 100;
constexpr uint32_t kRouteStateReserved = 200;
constexpr uint32_t kRouteStateProgrammed = 300;

struct Route
{
   Terminal* start;
   PathSegment* segments;  // source side first
   uint32_t cost;          // the destination's distance, starting cost included
   uint32_t numSegments;
   uint64_t owner;  // the caller's opaque value
   uint32_t state;
   uint8_t inverted;
   uint32_t numFloatingSegments;
   PathSegment* floatingSegments;  // default edges of the other members of passed tie groups

   // The last terminal of the route: the start itself when it has no segments.
   Terminal* end() const { return numSegments == 0 ? start : segments[numSegments - 1].terminal; }
};

// One route possibility, copied to user mode unchanged (20 bytes).
struct RoutePossibilityBase
{
   uint32_t routeId;
   uint32_t destinationTerminalId;
   uint32_t cost;
   int32_t seedIndex;  // first seed of the route's source and search kind; -1 when none
   uint8_t inverted;
   uint8_t padding[3];
};
static_assert(sizeof(RoutePossibilityBase) == 20, "a route possibility is 20 bytes");

}  // namespace qvark
