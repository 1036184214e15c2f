// One seed of a route calculation, as user mode passes it (12 bytes).
#pragma once

#include <stdint.h>

namespace qvark
{

struct RouteCalculationSeedBase
{
   uint32_t terminalId;           // the terminal the seed starts from
   uint32_t startingCost;         // the cost of that terminal
   uint8_t inversionConstraint;   // 1 when the source is wanted inverted
   uint8_t padding[3];
};
static_assert(sizeof(RouteCalculationSeedBase) == 12, "a route seed is 12 bytes");

// Seed filters of the two searches of a calculation.
inline bool seedDoesNotHaveInversionConstraint(const RouteCalculationSeedBase& seed)
{
   return seed.inversionConstraint == 0;
}
inline bool seedHasInversionConstraint(const RouteCalculationSeedBase& seed)
{
   return seed.inversionConstraint == 1;
}
using SeedFilter = bool (*)(const RouteCalculationSeedBase& seed);

// The most seeds and the most destinations one calculation accepts; the device's routing call
// refuses larger counts with the same code before it copies anything in.
constexpr uint32_t kMaxRouteCalculationSeeds = 1024;
constexpr uint32_t kMaxRouteCalculationDestinations = 1024;

// Sizes of the records the routing calls exchange through user buffers.
constexpr uint32_t kRouteTerminalPathEntrySize = 4;  // one terminal ID
constexpr uint32_t kRouteReservationEntrySize = 16;  // one entry of reserveRoute
constexpr uint32_t kRoutePossibilitySize = 20;       // one route possibility of calculateRoute

}  // namespace qvark
