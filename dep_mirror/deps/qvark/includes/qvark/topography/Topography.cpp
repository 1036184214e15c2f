/*
 * Runs one route search over the board's graph and manages the memory of the routes it yields.
 * calculateRoute resets the marks and distances kept in the terminals, marks seeds and
 * destinations, lets the shortest-path loop fill in predecessors, and then turns those into
 * routes, adds alternatives, merges tie groups and attaches floating segments. Because the search
 * state lives in the shared terminals, one search must finish before the next begins. A scratch
 * heap has to be set before a calculation and stay set until its routes are destroyed.
 */
#include <qvark/topography/Topography.h>

#include <qvgta/algorithms/DijkstraSolver.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace qvark
{

// Keeps pointers to the information and to both arrays without copying them, so the caller must
// keep all three alive as long as this object. The callback contexts stay null until
// setScratchHeap is called.
Topography::Topography(const TopographyInfo& info, Terminal* terminals_, Edge* edges_)
    : terminals(terminals_),
      edges(edges_),
      numTerminals(info.numTerminals),
      numEdges(info.numEdges),
      edgeFilter(nullptr),
      ignoreAvailability(false),
      current(nullptr),
      destinationsMarked(0),
      destinationsSolved(0),
      segmentResize(growOnlyHeapResizeFn),
      segmentResizeContext(nullptr),
      allocate(growOnlyHeapResizeFn),
      allocateContext(nullptr),
      topInfo(&info)
{
   for (uint64_t i = 0; i < numTerminals; ++i)
   {
      terminals[i].bind(info.terminalDefs[i]);
   }
   for (uint64_t i = 0; i < numEdges; ++i)
   {
      edges[i].bind(info.edgeDefs[i]);
   }
}

Terminal* Topography::getTerminalForID(uint32_t id) const
{
   // Widened before subtracting, so ID 0 turns into a huge index and not a valid one; ID 5 is
   // tried at index 4. The stored ID is compared as well, since definitions need not be numbered
   // in order.
   const uint64_t index = static_cast<uint64_t>(id) - 1;
   if (id != 0 && index < numTerminals && terminals[index].def->id == id)
   {
      return &terminals[index];
   }
   for (uint64_t i = 0; i < numTerminals; ++i)
   {
      if (terminals[i].def->id == id)
      {
         return &terminals[i];
      }
   }
   return terminalsEnd();
}

const TieGroup& Topography::getTieGroup(uint32_t tieIndex) const
{
   QVSDBG_ASSERT(tieIndex < topInfo->numTieGroups);
   return topInfo->tieGroups[tieIndex];
}

Edge* Topography::getIncomingEdges(const Terminal* terminal) const
{
   // Without an incoming edge, index 0 would read an entry of the index table that does not belong
   // to this terminal.
   QVSDBG_ASSERT(terminal->def->numIncomingEdges != 0);
   return getIncomingEdge(terminal, 0);
}

void Topography::setScratchHeap(GrowOnlyHeap* heap)
{
   // Both contexts must name the same heap: segment arrays are obtained through segmentResize, but
   // destroyRoute gives them back through allocate.
   segmentResizeContext = heap;
   allocateContext = heap;
}

void Topography::freeBytes(void* pointer)
{
   if (pointer != nullptr)
   {
      allocate(pointer, 0, allocateContext);
   }
}

// Needed before each search because calculateRoute leaves its marks, distances and predecessors in
// place when it returns; the steps after the search still read them.
void Topography::resetSearchState()
{
   for (uint64_t i = numTerminals; i-- > 0;)
   {
      Terminal& terminal = terminals[i];
      unvisited.detach(terminal);
      terminal.predecessorTerminal = nullptr;
      terminal.predecessorEdge = nullptr;
      terminal.distance = qvgta::kUnreachedDistance;
      terminal.seed = 0;
      terminal.destination = 0;
   }
   unvisited.clear();
}

bool Topography::hasReservedIncomingEdge(const Terminal& terminal) const
{
   // Lets a terminal without a tie group go through the same loop as a group, as a list of one.
   // The subtraction requires the terminal to be an element of the terminals array, not a copy.
   const uint32_t singleMember = static_cast<uint32_t>(&terminal - terminals);
   const uint32_t* members = &singleMember;
   uint32_t numMembers = 1;
   if (terminal.def->tieID != 0)
   {
      const TieGroup& group = getTieGroup(terminal.getTieIndex());
      members = group.members;
      numMembers = group.numMembers;
   }
   for (uint32_t m = 0; m < numMembers; ++m)
   {
      const Terminal& member = terminals[members[m]];
      for (uint32_t i = 0; i < member.def->numIncomingEdges; ++i)
      {
         if (getIncomingEdge(&member, i)->reservationCount != 0)
         {
            return true;
         }
      }
   }
   return false;
}

// Looks at this terminal alone; unlike the check of incoming edges, it does not extend to the tie
// group.
bool Topography::hasReservedOutgoingEdge(const Terminal& terminal) const
{
   for (const Edge* edge = outgoingBegin(terminal); edge != outgoingEnd(terminal); ++edge)
   {
      if (edge->reservationCount != 0)
      {
         return true;
      }
   }
   return false;
}

uint32_t Topography::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                    uint32_t numSeeds, SeedFilter filter,
                                    const uint32_t* destinations, uint32_t numDestinations,
                                    uint32_t flags, Route**& routeArray, uint32_t& routeCount,
                                    nQVBRALS100::tStatus& status)
{
   // Set before any return, so the caller can hand both results to destroyRouteArray whatever the
   // outcome.
   routeArray = nullptr;
   routeCount = 0;
   QV_RETURN_VALUE_IF_FATAL(status, kRoutesFound);
   if (numSeeds == 0 || numSeeds > kMaxRouteCalculationSeeds ||
       numDestinations > kMaxRouteCalculationDestinations)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return kRoutesFound;
   }

   // Every terminal starts unreached and outside the list (see qvgta/algorithms/DistanceList.h).
   resetSearchState();
   current = nullptr;
   destinationsMarked = 0;
   destinationsSolved = 0;
   ignoreAvailability = (flags & kCalculateIgnoreAvailability) != 0;

   bool seedAccepted = false;
   for (uint32_t i = 0; i < numSeeds; ++i)
   {
      if (!filter(seeds[i]))
      {
         continue;
      }
      Terminal* const terminal = getTerminalForID(seeds[i].terminalId);
      if (terminal == terminalsEnd())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
         return kRoutesFound;
      }
      // A bidirectional terminal that a reserved route already leads into, directly or through its
      // tie group, is left out as a source without raising an error.
      if (terminal->hasKind(kTerminalBidirectional) && hasReservedIncomingEdge(*terminal))
      {
         continue;
      }
      // A starting cost of the unreached value is taken as the largest reached distance.
      terminal->distance = seeds[i].startingCost < qvgta::kLargestDistance
                               ? seeds[i].startingCost
                               : qvgta::kLargestDistance;
      // The distance has to be set first, because it decides the position in the sorted list.
      unvisited.placeSorted(*terminal);
      terminal->seed = 1;
      seedAccepted = true;
   }
   // Having no accepted seed is not reported as unreachable: the result is kRoutesFound with a
   // count of 0. This happens whenever the filter rejects all seeds.
   if (!seedAccepted || numDestinations == 0)
   {
      return kRoutesFound;
   }

   for (uint32_t i = 0; i < numDestinations; ++i)
   {
      Terminal* const terminal = getTerminalForID(destinations[i]);
      if (terminal == terminalsEnd())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
         return kRoutesFound;
      }
      // Skips bidirectional terminals that already drive a reserved edge, and repeated IDs, so
      // that destinationsMarked counts each terminal once.
      if ((terminal->hasKind(kTerminalBidirectional) && hasReservedOutgoingEdge(*terminal)) ||
          terminal->destination != 0)
      {
         continue;
      }
      terminal->destination = 1;
      ++destinationsMarked;
   }
   if (destinationsMarked == 0)
   {
      return kRoutesFound;
   }
   // Reaching one member of a tie group serves the whole group, so the other members become
   // destinations too; mergeTieGroupRoutes later reduces the routes to them. For destination A in
   // a group of A, B and C, this marks B and C and adds 2. The IDs were checked by the loop above.
   uint32_t extraMembers = 0;
   for (uint32_t i = 0; i < numDestinations; ++i)
   {
      const Terminal* const terminal = getTerminalForID(destinations[i]);
      if (terminal->def->tieID == 0)
      {
         continue;
      }
      const TieGroup& group = getTieGroup(terminal->getTieIndex());
      for (uint32_t m = 0; m < group.numMembers; ++m)
      {
         Terminal& member = terminals[group.members[m]];
         if (&member != terminal && member.destination == 0)
         {
            member.destination = 1;
            ++extraMembers;
         }
      }
   }
   destinationsMarked += extraMembers;

   // Two slots per destination: the routes found and their alternatives.
   const uint64_t slots = 2 * (static_cast<uint64_t>(numDestinations) + extraMembers);
   routeArray = static_cast<Route**>(allocateBytes(slots * sizeof(Route*)));
   if (routeArray == nullptr)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return kRoutesFound;
   }
   for (uint64_t i = 0; i < slots; ++i)
   {
      routeArray[i] = static_cast<Route*>(allocateBytes(sizeof(Route)));
      if (routeArray[i] == nullptr)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         // Passes i as the count because the entries after it have not been written yet.
         destroyRouteArray(routeArray, static_cast<uint32_t>(i));
         routeArray = nullptr;
         return kRoutesFound;
      }
      // destroyRoute may run on a slot that was never filled, so its pointers must read as null.
      nQVOXM240_memSet(routeArray[i], 0, sizeof(Route));
   }

   destinationsSolved = qvgta::runDijkstra(*this, unvisited, destinationsMarked);

   const uint32_t built = extractRoutes(routeArray, static_cast<uint32_t>(slots), status);
   // Only a search that ran without error and built no route reports kNoDestinationReachable.
   if (status.isFatal() || built == 0)
   {
      destroyRouteArray(routeArray, static_cast<uint32_t>(slots));
      routeArray = nullptr;
      return status.isFatal() ? kRoutesFound : kNoDestinationReachable;
   }
   for (uint32_t i = 0; i < built; ++i)
   {
      Route& route = *routeArray[i];
      // The polarity is the exclusive or over the edges: inverting values 1, 0 and 1 give 0. It
      // must be known before addAlternatives, which copies it and flips it.
      route.inverted = 0;
      for (uint32_t s = 0; s < route.numSegments; ++s)
      {
         route.inverted ^= route.segments[s].edge->def->inverting;
      }
   }
   // The order matters: alternatives are copied while no route has floating segments, and merging
   // comes before those are allocated, so none are built for dropped routes.
   uint32_t kept = addAlternatives(routeArray, built, static_cast<uint32_t>(slots), status);
   kept = mergeTieGroupRoutes(routeArray, kept);
   for (uint32_t i = 0; i < kept; ++i)
   {
      addFloatingSegments(*routeArray[i], status);
      // Set last so that the alternatives receive them as well.
      routeArray[i]->owner = owner;
      routeArray[i]->state = kRouteStateCalculated;
   }
   if (status.isFatal())
   {
      // The count kept is enough, since addAlternatives and mergeTieGroupRoutes have freed and
      // cleared the entries beyond it.
      destroyRouteArray(routeArray, kept);
      routeArray = nullptr;
      return kRoutesFound;
   }
   routeCount = kept;
   return kRoutesFound;
}

void Topography::destroyRoute(Route* route)
{
   if (route == nullptr)
   {
      return;
   }
   // The arrays go first, as their pointers are stored in the route itself.
   freeBytes(route->segments);
   freeBytes(route->floatingSegments);
   freeBytes(route);
}

void Topography::destroyRouteArray(Route** routeArray, uint32_t count)
{
   if (routeArray == nullptr)
   {
      return;
   }
   for (uint32_t i = 0; i < count; ++i)
   {
      destroyRoute(routeArray[i]);
   }
   freeBytes(routeArray);
}

}  // namespace qvark
