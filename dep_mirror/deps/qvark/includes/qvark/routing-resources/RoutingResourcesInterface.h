// The board's routing state as the routing sessions use it: calculation, the route database's
// operations, terminal resets and the callbacks through which caller-owned buffers grow. Every
// method of resources that are not enabled returns at once without an error (resetTerminal
// still checks the terminal ID).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>

namespace qvark
{

struct AllocHelper;
struct TopographyInfo;
struct RoutePossibilityBase;

class RoutingResourcesInterface
{
public:
   virtual ~RoutingResourcesInterface() {}

   // The reallocation callback of caller-owned buffers and its user data.
   virtual const AllocHelper& getAllocHelper() = 0;
   virtual const TopographyInfo& getTopInfo() = 0;

   // mode 0: the terminal's first incoming edge; 1: its first incoming default edge.
   virtual void resetTerminal(uint32_t terminalId, uint32_t mode,
                              nQVBRALS100::tStatus& status) = 0;
   // A new calculated route that connects the terminal to its default source; 0 on failure.
   virtual uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                           nQVBRALS100::tStatus& status) = 0;
   virtual void resetAllTerminalsToDefault(nQVBRALS100::tStatus& status) = 0;

   // possibilities (capacity records) grows through getAllocHelper when too small; count
   // receives the possibilities written. True only when no destination could be reached.
   virtual bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                               uint32_t numSeeds, const uint32_t* destinations,
                               uint32_t numDestinations, uint32_t flags,
                               RoutePossibilityBase*& possibilities, uint32_t& capacity,
                               uint32_t& count, nQVBRALS100::tStatus& status) = 0;
   virtual void destroyRoute(uint32_t routeId) = 0;
   // conflicts (count entries) grows by one entry per conflict found; kStatusRouteConflict when
   // the route would fight over a terminal with a reserved one.
   virtual void reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& count,
                             nQVBRALS100::tStatus& status) = 0;
   virtual void unreserveRoute(uint32_t routeId) = 0;
   virtual void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) = 0;
   virtual void unprogramRoute(uint32_t routeId) = 0;
   // path (capacity IDs) grows to the path's length when too small; length receives it.
   virtual void getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& length,
                                     nQVBRALS100::tStatus& status) = 0;
   // 100, 200 or 300; 0 when no route has the ID.
   virtual uint32_t getRouteState(uint32_t routeId) = 0;
};

}  // namespace qvark
