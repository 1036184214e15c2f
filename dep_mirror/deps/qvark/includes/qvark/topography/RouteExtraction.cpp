// The steps of a route calculation after the search: routes traced back from the destinations,
// the alternatives of opposite polarity, the choice among the members of a tie group and the
// floating segments.
#include <qvark/topography/Topography.h>

#include <qvoxm/heap.h>

namespace qvark
{

namespace
{

// cost - removed + added, kept between 0 and the largest reached distance.
uint32_t replacedCost(uint32_t cost, uint32_t removed, uint32_t added)
{
   // Widening to 64 bits lets the result go below zero instead of wrapping: cost 10 with 4 removed
   // and 7 added gives 13, while cost 3 with 5 removed and 1 added gives -1, returned as 0.
   const int64_t value = static_cast<int64_t>(cost) - removed + added;
   if (value < 0)
   {
      return 0;
   }
   return value > qvgta::kLargestDistance ? qvgta::kLargestDistance : static_cast<uint32_t>(value);
}

}  // namespace

// Scans in terminal index order, so the routes follow that order and not the caller's list of
// destinations. An unreached destination counts as looked at but leaves its slot to the next one,
// which keeps the built routes packed at the front.
uint32_t Topography::extractRoutes(Route** routeArray, uint32_t slots,
                                   nQVBRALS100::tStatus& status)
{
   uint32_t looked = 0;
   uint32_t built = 0;
   for (uint64_t i = 0; i < numTerminals && looked < destinationsMarked && built < slots; ++i)
   {
      Terminal& terminal = terminals[i];
      if (terminal.destination == 0)
      {
         continue;
      }
      ++looked;
      Route& route = *routeArray[built];
      // A destination that is itself a seed gets a route without segments; its count and pointers
      // keep the zeros calculateRoute wrote into the slot.
      if (terminal.seed != 0)
      {
         route.start = &terminal;
         route.cost = terminal.distance;
         ++built;
      }
      else if (terminal.predecessorTerminal != nullptr)
      {
         if (!buildPath(route, terminal, status))
         {
            QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
            break;
         }
         ++built;
      }
   }
   return built;
}

// Walks the predecessor links twice: once to size the array, once to fill it from the back, since
// the links lead from destination to source. For a path A, B, C the length is 2, segments[1] holds
// the edge into C, segments[0] the edge into B, and the start is A. The caller checks for a
// predecessor first, so the length is at least 1.
bool Topography::buildPath(Route& route, Terminal& destination, nQVBRALS100::tStatus& status)
{
   uint32_t length = 0;
   Terminal* start = &destination;
   while (start->predecessorTerminal != nullptr)
   {
      ++length;
      start = start->predecessorTerminal;
   }
   PathSegment* const segments = static_cast<PathSegment*>(
       segmentResize(nullptr, static_cast<size_t>(length) * sizeof(PathSegment),
                     segmentResizeContext));
   if (segments == nullptr)
   {
      return false;
   }
   Terminal* step = &destination;
   for (uint32_t s = length; s-- > 0;)
   {
      segments[s].edge = step->predecessorEdge;
      segments[s].terminal = step;
      step = step->predecessorTerminal;
   }
   route.start = start;
   route.segments = segments;
   route.numSegments = length;
   // Copied because the next search resets the distances, while this route may still be read after
   // it.
   route.cost = destination.distance;
   return true;
}

Edge* Topography::findAlternativeEdge(const Terminal& from, const Edge& taken) const
{
   const Terminal& to = destinationOf(taken);
   for (Edge* edge = outgoingBegin(from); edge != outgoingEnd(from); ++edge)
   {
      // A parallel edge qualifies only with the opposite inversion. The usable test still reads
      // the seed and destination marks of the finished search, so they must not be reset before
      // this runs.
      if (edge->def->destination == taken.def->destination &&
          edge->def->inverting != taken.def->inverting && usable(*edge, from, to))
      {
         return edge;
      }
   }
   return nullptr;
}

bool Topography::copyRoute(const Route& from, Route& to)
{
   PathSegment* const segments = static_cast<PathSegment*>(
       segmentResize(nullptr, static_cast<size_t>(from.numSegments) * sizeof(PathSegment),
                     segmentResizeContext));
   if (segments == nullptr)
   {
      return false;
   }
   nQVOXM180_memCpy(segments, from.segments, from.numSegments * sizeof(PathSegment));
   // Copies every field, pointers included, so the new array has to be set afterwards.
   // floatingSegments is still null at this stage; once set, it would be owned and freed by both
   // routes.
   to = from;
   to.segments = segments;
   return true;
}

// Gives each built route at most one twin of opposite polarity, placed behind the built ones, by
// swapping a single edge. Segments are tried from the destination back, so the possible swap
// nearest the destination is taken.
uint32_t Topography::addAlternatives(Route** routeArray, uint32_t built, uint32_t slots,
                                     nQVBRALS100::tStatus& status)
{
   uint32_t next = built;
   for (uint32_t i = 0; i < built && next < slots; ++i)
   {
      const Route& route = *routeArray[i];
      for (uint32_t s = route.numSegments; s-- > 0;)
      {
         const Edge& taken = *route.segments[s].edge;
         // An edge that a reserved or programmed route uses is not swapped; the loop moves on
         // towards the source.
         if (taken.reservationCount != 0)
         {
            continue;
         }
         const Terminal& from = s == 0 ? *route.start : *route.segments[s - 1].terminal;
         Edge* const alternative = findAlternativeEdge(from, taken);
         if (alternative == nullptr)
         {
            continue;
         }
         Route& copy = *routeArray[next];
         if (!copyRoute(route, copy))
         {
            QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
            break;
         }
         copy.segments[s].edge = alternative;
         // Only the swapped edge changes the cost: a route of cost 10 whose edge of cost 4 gives
         // way to one of cost 7 costs 13.
         copy.cost = replacedCost(route.cost, taken.def->cost, alternative->def->cost);
         copy.inverted ^= 1;
         ++next;
         break;
      }
   }
   // Frees the slots that got no route, so that from here on the first next entries are all the
   // array owns and cleanup can use that smaller count.
   for (uint32_t i = next; i < slots; ++i)
   {
      destroyRoute(routeArray[i]);
      routeArray[i] = nullptr;
   }
   return next;
}

bool Topography::isInTieGroupOf(const Terminal& terminal, const Terminal& other) const
{
   return terminal.def->tieID != 0 && terminal.def->tieID == other.def->tieID;
}

uint32_t Topography::mergeTieGroupRoutes(Route** routeArray, uint32_t kept)
{
   if (topInfo->numTieGroups == 0)
   {
      return kept;
   }
   for (uint32_t i = 0; i < kept; ++i)
   {
      // Tracks the survivor of the comparisons so far. With costs 9, 7 and 8 in one tie group and
      // equal polarity, 9 loses to 7, compared moves on to 7, and 8 then loses to it.
      uint32_t compared = i;
      for (uint32_t j = i + 1; j < kept && routeArray[compared] != nullptr; ++j)
      {
         Route* const a = routeArray[compared];
         Route* const b = routeArray[j];
         if (b == nullptr)
         {
            continue;
         }
         const Terminal& endA = *a->end();
         const Terminal& endB = *b->end();
         // Routes to the same terminal, to different groups or of different polarity do not
         // compete, and a later route whose end has no incoming edges is kept. On equal cost the
         // earlier route stays.
         if (&endA == &endB || !isInTieGroupOf(endA, endB) || a->inverted != b->inverted ||
             endB.def->numIncomingEdges == 0)
         {
            continue;
         }
         if (b->cost < a->cost)
         {
            destroyRoute(a);
            routeArray[compared] = nullptr;
            compared = j;
         }
         else
         {
            destroyRoute(b);
            routeArray[j] = nullptr;
         }
      }
   }
   uint32_t count = 0;
   for (uint32_t i = 0; i < kept; ++i)
   {
      if (routeArray[i] != nullptr)
      {
         Route* const route = routeArray[i];
         // The slot is cleared before the write because i and count can be equal; the other order
         // would lose the route.
         routeArray[i] = nullptr;
         routeArray[count++] = route;
      }
   }
   return count;
}

Edge* Topography::firstDefaultIncomingEdge(const Terminal& terminal) const
{
   for (uint32_t i = 0; i < terminal.def->numIncomingEdges; ++i)
   {
      Edge* const edge = getIncomingEdge(&terminal, i);
      if (edge->def->defaultEdge != 0)
      {
         return edge;
      }
   }
   return nullptr;
}

// Works in two passes, counting and then filling. The route's start is not looked at, only
// terminals reached through a segment.
void Topography::addFloatingSegments(Route& route, nQVBRALS100::tStatus& status)
{
   if (topInfo->numTieGroups == 0)
   {
      return;
   }
   uint64_t count = 0;
   for (uint32_t s = 0; s < route.numSegments; ++s)
   {
      const Terminal& terminal = *route.segments[s].terminal;
      if (terminal.def->tieID != 0)
      {
         const uint32_t members = getTieGroup(terminal.getTieIndex()).numMembers;
         // A group of 3 members adds 2 entries; the test also keeps an empty group from wrapping
         // below zero.
         count += members > 1 ? members - 1 : 0;
      }
   }
   if (count == 0)
   {
      return;
   }
   PathSegment* const floating =
       static_cast<PathSegment*>(allocateBytes(count * sizeof(PathSegment)));
   if (floating == nullptr)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   uint32_t next = 0;
   for (uint32_t s = 0; s < route.numSegments; ++s)
   {
      const Terminal& terminal = *route.segments[s].terminal;
      if (terminal.def->tieID == 0)
      {
         continue;
      }
      const TieGroup& group = getTieGroup(terminal.getTieIndex());
      for (uint32_t m = 0; m < group.numMembers; ++m)
      {
         Terminal& member = terminals[group.members[m]];
         if (&member != &terminal)
         {
            // The edge is null when the member has no default incoming edge, so readers of
            // floating segments have to expect that.
            floating[next].edge = firstDefaultIncomingEdge(member);
            floating[next].terminal = &member;
            ++next;
         }
      }
   }
   route.floatingSegments = floating;
   route.numFloatingSegments = next;
}

}  // namespace qvark
