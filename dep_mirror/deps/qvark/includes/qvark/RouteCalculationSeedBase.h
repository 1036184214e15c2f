// One seed of a route calculation, as user mode passes it (12 bytes).
#pragma once

#include <stdint.h>

namespace qvark
{

struct RouteCalculationSeedBase
{
   uint32_t terminalId;  // the terminal the seed starts from
   uint32_t argument;
   uint8_t flag;
   uint8_t padding[3];
};
static_assert(sizeof(RouteCalculationSeedBase) == 12, "a route seed is 12 bytes");

// Sizes of the records the routing calls exchange through user buffers.
constexpr uint32_t kRouteTerminalPathEntrySize = 4;  // one terminal ID
constexpr uint32_t kRouteReservationEntrySize = 16;  // one entry of reserveRoute
constexpr uint32_t kRoutePossibilitySize = 20;       // one route possibility of calculateRoute

}  // namespace qvark
