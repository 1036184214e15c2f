// Reservation and unreservation of routes, with the conflict list of a refused reservation.

#include <string.h>

#include <qvark/routing-resources/RoutingResources.h>
#include <qvark/statusCodes.h>

namespace qvark
{

// The list and its count change only after the new array is filled, so a failed growth leaves both
// usable and merely drops this edge. That is why callers keep a flag of their own for the refusal
// instead of reading it from the count. An edge can be listed twice, as there is no search for
// duplicates.
void RoutingResources::appendEdge(Edge* edge, Edge**& list, uint32_t& count)
{
   // The list grows one pointer at a time in the scratch heap; a failed growth ends it there.
   Edge** const grown =
       static_cast<Edge**>(allocateBytes(static_cast<uint64_t>(count + 1) * sizeof(Edge*)));
   if (grown == nullptr)
   {
      return;
   }
   if (count != 0)
   {
      memcpy(grown, list, static_cast<uint64_t>(count) * sizeof(Edge*));
   }
   if (list != nullptr)
   {
      freeBytes(list);
   }
   grown[count] = edge;
   list = grown;
   ++count;
}

// A terminal with tieID 0 is checked alone; otherwise every member of its tie group is, because a
// reserved edge into one member counts as use of them all. The scan goes on after the first hit so
// that the list receives each reserved incoming edge, from which collectConflicts later finds the
// owners.
bool RoutingResources::isTerminalInUseAsADest(const Terminal& terminal, Edge**& list,
                                              uint32_t& count)
{
   bool inUse = false;
   const uint32_t numMembers =
       terminal.def->tieID == 0 ? 1 : getTieGroup(terminal.getTieIndex()).numMembers;
   for (uint32_t m = 0; m < numMembers; ++m)
   {
      const Terminal& member =
          terminal.def->tieID == 0
              ? terminal
              : getTerminals()[getTieGroup(terminal.getTieIndex()).members[m]];
      for (uint32_t i = 0; i < member.def->numIncomingEdges; ++i)
      {
         Edge* const edge = getIncomingEdge(&member, i);
         if (edge->reservationCount != 0)
         {
            inUse = true;
            appendEdge(edge, list, count);
         }
      }
   }
   return inUse;
}

// Turns the blocking edges into the routes that hold them. The outer loop runs over routes, not
// edges, and stops comparing at the first match, so a route that uses three listed edges still
// gives one entry. Floating segments are searched too, since reserveRoute claims their edges as
// well.
void RoutingResources::collectConflicts(Edge* const* list, uint32_t listCount,
                                        RouteConflict*& conflicts, uint32_t& count)
{
   count = 0;
   for (uint64_t r = 0; r < db.size(); ++r)
   {
      const RouteInDB& route = db.at(r);
      // Calculated routes hold no claims, so they cannot be what blocks the reservation.
      if (route.state != kRouteStateReserved && route.state != kRouteStateProgrammed)
      {
         continue;
      }
      bool uses = false;
      for (uint32_t e = 0; e < listCount && !uses; ++e)
      {
         for (uint32_t s = 0; s < route.numSegments && !uses; ++s)
         {
            uses = route.segments[s].edge == list[e];
         }
         for (uint32_t s = 0; s < route.numFloatingSegments && !uses; ++s)
         {
            uses = route.floatingSegments[s].edge == list[e];
         }
      }
      if (!uses)
      {
         continue;
      }
      // The caller's list grows by one entry: a new buffer, the old entries copied, the old
      // buffer freed. When none can be had the list ends here.
      RouteConflict* const grown = static_cast<RouteConflict*>(allocHelper.reallocate(
          nullptr, static_cast<uint64_t>(count + 1) * sizeof(RouteConflict), allocHelper.userData));
      if (grown == nullptr)
      {
         return;
      }
      if (count != 0)
      {
         memcpy(grown, conflicts, static_cast<uint64_t>(count) * sizeof(RouteConflict));
      }
      // With count still 0 this frees the buffer the caller passed in, whose old entries are not
      // carried over.
      if (conflicts != nullptr)
      {
         allocHelper.reallocate(conflicts, 0, allocHelper.userData);
      }
      conflicts = grown;
      memset(&conflicts[count], 0, sizeof(RouteConflict));
      conflicts[count].owner = route.owner;
      conflicts[count].routeId = route.id;
      ++count;
   }
}

void RoutingResources::setIncomingAvailability(const Terminal& destination, uint8_t available)
{
   for (uint32_t i = 0; i < destination.def->numIncomingEdges; ++i)
   {
      getIncomingEdge(&destination, i)->available = available;
   }
}

// The first claim closes the destination to its other incoming edges; later claims only raise the
// count. With edges A, B and C into one terminal, claiming B leaves A=0, B=1, C=0, and a second
// route over B raises its count to 2 with the flags unchanged.
void RoutingResources::claimEdge(Edge& edge)
{
   ++edge.reservationCount;
   if (edge.reservationCount == 1)
   {
      // Only this edge may drive its destination now; other routes may still share it.
      setIncomingAvailability(destinationOf(edge), 0);
      // Must follow the call above, which also clears this edge's own flag; left at 0, it would
      // refuse a second route that shares the edge.
      edge.available = 1;
   }
}

// Works in two passes: the first checks both ends and all edges without changing any, the second
// claims them. A refused reservation therefore leaves counts and availability as they were, with
// nothing to roll back. A route that is already reserved or programmed is turned down as an
// invalid parameter, so its edges are not counted twice.
void RoutingResources::reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& count,
                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   RouteInDB* const route = db.find(routeId);
   if (route == nullptr || route->state != kRouteStateCalculated)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   GrowOnlyHeap heap(kReservationHeapBlockSize, kScratchHeapAlignment);
   // Declared after the heap so that it ends before the heap is destroyed.
   ScratchHeapScope scope(*this, heap);
   Edge** list = nullptr;
   uint32_t listCount = 0;
   bool failed = false;

   const Terminal& source = *route->source;
   const Terminal& last = *route->end();
   // A bidirectional terminal carries one direction at a time: the route's source must not be
   // driven by a reserved edge, and its last terminal, checked next, must not drive one.
   if (source.hasKind(kTerminalBidirectional) && isTerminalInUseAsADest(source, list, listCount))
   {
      failed = true;
   }
   if (last.hasKind(kTerminalBidirectional))
   {
      for (Edge* edge = outgoingBegin(last); edge != outgoingEnd(last); ++edge)
      {
         if (edge->reservationCount != 0)
         {
            failed = true;
            appendEdge(edge, list, listCount);
         }
      }
   }
   const PathSegment* const runs[2] = {route->floatingSegments, route->segments};
   const uint32_t runLengths[2] = {route->numFloatingSegments, route->numSegments};
   for (uint32_t run = 0; run < 2; ++run)
   {
      for (uint32_t s = 0; s < runLengths[run]; ++s)
      {
         Edge* const edge = runs[run][s].edge;
         // An edge that is reserved but still available is shared and passes. Unavailable means
         // that another edge into the same destination was claimed, so the reserved incoming edges
         // of that destination are the ones to report.
         if (edge == nullptr || edge->available != 0)
         {
            continue;
         }
         failed = true;
         const Terminal& destination = destinationOf(*edge);
         for (uint32_t i = 0; i < destination.def->numIncomingEdges; ++i)
         {
            Edge* const incoming = getIncomingEdge(&destination, i);
            if (incoming->reservationCount != 0)
            {
               appendEdge(incoming, list, listCount);
            }
         }
      }
   }

   // The flag decides, not listCount, so a reservation is refused even when the scratch heap had
   // no room to record the blocking edge.
   if (failed)
   {
      QV_SET_STATUS(status, kStatusRouteConflict);
      if (listCount != 0)
      {
         collectConflicts(list, listCount, conflicts, count);
      }
   }
   else
   {
      for (uint32_t run = 0; run < 2; ++run)
      {
         for (uint32_t s = 0; s < runLengths[run]; ++s)
         {
            if (runs[run][s].edge != nullptr)
            {
               claimEdge(*runs[run][s].edge);
            }
         }
      }
      if (status.isNotFatal())
      {
         route->state = kRouteStateReserved;
      }
   }
   // The heap's destructor asserts that no allocation is live, so the list goes back before the
   // scope ends.
   if (list != nullptr)
   {
      freeBytes(list);
   }
}

// Undoes claimEdge for each segment, skipping the same null edges so that the counts balance. An
// edge shared by two routes goes from 2 to 1 and keeps its rivals closed; only the step from 1 to
// 0 opens all incoming edges of the destination again.
void RoutingResources::unreserve(RouteInDB& route)
{
   const PathSegment* const runs[2] = {route.segments, route.floatingSegments};
   const uint32_t runLengths[2] = {route.numSegments, route.numFloatingSegments};
   for (uint32_t run = 0; run < 2; ++run)
   {
      for (uint32_t s = 0; s < runLengths[run]; ++s)
      {
         Edge* const edge = runs[run][s].edge;
         if (edge == nullptr)
         {
            continue;
         }
         --edge->reservationCount;
         if (edge->reservationCount == 0)
         {
            setIncomingAvailability(destinationOf(*edge), 1);
         }
      }
   }
   route.state = kRouteStateCalculated;
}

void RoutingResources::unreserveRoute(uint32_t routeId)
{
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   RouteInDB* const route = db.find(routeId);
   if (route == nullptr)
   {
      return;
   }
   if (route->state == kRouteStateProgrammed)
   {
      unprogram(*route);
   }
   // The state is read afresh, so a programmed route that unprogram has put back to reserved is
   // also unreserved in this call. The route stays in the database.
   if (route->state == kRouteStateReserved)
   {
      unreserve(*route);
   }
}

}  // namespace qvark
