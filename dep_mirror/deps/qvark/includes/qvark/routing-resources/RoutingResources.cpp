/*
 * Sets up and tears down the routing state and serves the calls that calculate, destroy or query
 * routes. The public calls test enabled first, then hold the mutex while they look up a route by
 * ID and work on it. Destruction of a single route and of the whole object share one path, which
 * steps a route down through its states before removing it.
 */
#include <qvark/routing-resources/RoutingResources.h>

#include <qvsdbg/qvsdbg.h>

namespace qvark
{

RoutingResources::RoutingResources(const TopographyInfo& info, Terminal* terminals_,
                                   Edge* edges_, RouteProgrammerInterface* programmer_,
                                   ReallocationFn reallocate, nQVBRALS100::tStatus& status)
    : Topography(info, terminals_, edges_), programmer(programmer_), enabled(false)
{
   allocHelper.reallocate = reallocate;
   allocHelper.userData = nullptr;
   mutex.create(status);
   // Without a created mutex or a programmer the object stays disabled, and the public methods
   // here return before they touch either.
   enabled = status.isNotFatal() && programmer != nullptr;
}

RoutingResources::~RoutingResources()
{
   resetSearchState();
   if (enabled)
   {
      nQVBRAL000::tMutexGuard lock(mutex);
      // The size is read again on each pass because destroy removes the entry; taking the last one
      // ends the loop when the database is empty.
      while (db.size() != 0)
      {
         destroy(db.at(db.size() - 1));
      }
   }
   QVSDBG_ASSERT(db.size() == 0);
   mutex.destroy();
}

bool RoutingResources::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                      uint32_t numSeeds, const uint32_t* destinations,
                                      uint32_t numDestinations, uint32_t flags,
                                      RoutePossibilityBase*& possibilities, uint32_t& capacity,
                                      uint32_t& count, nQVBRALS100::tStatus& status)
{
   // False here does not mean that a destination was reached; possibilities and count are left
   // untouched.
   if (!enabled)
   {
      return false;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   return calculateRoutePossibilities(*this, db, allocHelper, owner, seeds, numSeeds,
                                      destinations, numDestinations, flags, possibilities,
                                      capacity, count, status);
}

// The caller holds the mutex. Unprogramming comes before unreserving, and the second test sees the
// state the first step left. Removal is last because both steps still read the route's segments.
void RoutingResources::destroy(RouteInDB& route)
{
   if (route.state == kRouteStateProgrammed)
   {
      unprogram(route);
   }
   if (route.state == kRouteStateReserved)
   {
      unreserve(route);
   }
   db.remove(route.id);
}

void RoutingResources::destroyRoute(uint32_t routeId)
{
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   RouteInDB* const route = db.find(routeId);
   if (route != nullptr)
   {
      destroy(*route);
   }
}

void RoutingResources::getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& length,
                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   const RouteInDB* const route = db.find(routeId);
   if (route == nullptr)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // The path is the source plus one terminal per segment: 3 segments need 4 IDs, or 16 bytes.
   // Floating segments are not part of it.
   const uint32_t needed = route->numSegments + 1;
   if (length < needed || path == nullptr)
   {
      void* const grown = allocHelper.reallocate(
          path, static_cast<uint64_t>(needed) * sizeof(uint32_t), allocHelper.userData);
      // On failure path and length keep their values, so the caller still owns the old buffer.
      if (grown == nullptr)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         return;
      }
      path = static_cast<uint32_t*>(grown);
   }
   path[0] = route->source->def->id;
   for (uint32_t i = 0; i < route->numSegments; ++i)
   {
      path[i + 1] = route->segments[i].terminal->def->id;
   }
   // On entry length is the capacity, on return the number of IDs written, which may be less than
   // the buffer holds.
   length = needed;
}

uint32_t RoutingResources::getRouteState(uint32_t routeId)
{
   if (!enabled)
   {
      return 0;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   const RouteInDB* const route = db.find(routeId);
   // An unknown ID gives 0, the same answer as disabled resources.
   return route == nullptr ? 0 : route->state;
}

}  // namespace qvark
