// The routing resources of one board: the run-time graph (Topography), the route database, the
// route programmer, the reallocation callback of caller-owned buffers and the recursive mutex
// that every routing method holds for its whole run.
//
// A route moves through calculated (100), reserved (200) and programmed (300). Reserving claims
// the route's edges: every other edge into a claimed edge's destination becomes unavailable, and
// a route that needs one of those fails with kStatusRouteConflict. Programming writes the
// settings of each edge that no programmed route has written yet; unprogramming puts every
// terminal that no programmed route uses any more back to its default edge (terminals kept on
// release excepted).
//
// Destroying the resources unprograms and unreserves every route, last to first, and removes it.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qvark/routing-resources/RouteDatabase.h>
#include <qvark/RouteProgrammerInterface.h>
#include <qvark/routing-resources/RouteProgrammerTransaction.h>
#include <qvark/routing-resources/RoutingResourcesInterface.h>
#include <qvark/topography/GrowOnlyHeap.h>
#include <qvark/topography/RouteCalculation.h>
#include <qvark/topography/Topography.h>

namespace qvark
{

class RoutingResources : public RoutingResourcesInterface, public Topography
{
public:
   // terminals and edges: the caller's run-time arrays (numTerminals and numEdges of info), which
   // outlive the resources. Creates the mutex; enabled when the status is still good.
   RoutingResources(const TopographyInfo& info, Terminal* terminals, Edge* edges,
                    RouteProgrammerInterface* programmer, ReallocationFn reallocate,
                    nQVBRALS100::tStatus& status);
   ~RoutingResources() override;

   bool isEnabled() const { return enabled; }

   const AllocHelper& getAllocHelper() override { return allocHelper; }
   const TopographyInfo& getTopInfo() override { return Topography::getTopInfo(); }
   void resetTerminal(uint32_t terminalId, uint32_t mode, nQVBRALS100::tStatus& status) override;
   uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                   nQVBRALS100::tStatus& status) override;
   void resetAllTerminalsToDefault(nQVBRALS100::tStatus& status) override;
   bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds, uint32_t numSeeds,
                       const uint32_t* destinations, uint32_t numDestinations, uint32_t flags,
                       RoutePossibilityBase*& possibilities, uint32_t& capacity, uint32_t& count,
                       nQVBRALS100::tStatus& status) override;
   void destroyRoute(uint32_t routeId) override;
   void reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& count,
                     nQVBRALS100::tStatus& status) override;
   void unreserveRoute(uint32_t routeId) override;
   void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) override;
   void unprogramRoute(uint32_t routeId) override;
   void getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& length,
                             nQVBRALS100::tStatus& status) override;
   uint32_t getRouteState(uint32_t routeId) override;

protected:
   RouteDatabase db;

private:
   // Reservation (RouteReservation.cpp).
   bool isTerminalInUseAsADest(const Terminal& terminal, Edge**& list, uint32_t& count);
   void appendEdge(Edge* edge, Edge**& list, uint32_t& count);
   void collectConflicts(Edge* const* list, uint32_t listCount, RouteConflict*& conflicts,
                         uint32_t& count);
   void claimEdge(Edge& edge);
   void unreserve(RouteInDB& route);
   void setIncomingAvailability(const Terminal& destination, uint8_t available);

   // Programming (RouteProgramming.cpp).
   void program(RouteInDB& route, nQVBRALS100::tStatus& status);
   void unprogram(RouteInDB& route);
   // Once no programmed route counts the edge, puts its destination terminal back to its default
   // edge (its first incoming edge) unless the terminal is kept on release; a terminal without
   // incoming edges sets kStatusNoDefaultEdge in writeStatus.
   void releaseTerminal(AutoRouteProgrammerTransaction& unprogrammer, const Edge& edge,
                        Terminal& terminal, nQVBRALS100::tStatus& writeStatus);
   void resetTerminal(Terminal& terminal, uint32_t mode, nQVBRALS100::tStatus& status);
   void forceResetTerminal(AutoRouteProgrammerTransaction& transaction, Terminal& terminal,
                           uint32_t mode, nQVBRALS100::tStatus& status);
   // The edge a reset of the terminal in the mode writes; null with kStatusNoDefaultEdge or
   // (another mode than 0 and 1) kStatusInvalidParameter.
   Edge* resetEdge(const Terminal& terminal, uint32_t mode, nQVBRALS100::tStatus& status) const;
   bool isDefaultLeaning(const Terminal& terminal) const;

   // Destroy as destroyRoute does, under the mutex.
   void destroy(RouteInDB& route);

   RouteProgrammerInterface* programmer;
   bool enabled;
   AllocHelper allocHelper;
   nQVBRAL000::tMutex mutex;

   RoutingResources(const RoutingResources&) = delete;
   RoutingResources& operator=(const RoutingResources&) = delete;
};

}  // namespace qvark
