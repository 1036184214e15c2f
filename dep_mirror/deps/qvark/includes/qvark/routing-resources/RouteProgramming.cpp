// Programming and unprogramming of routes, terminal resets and reset routes.

#include <qvsdbg/qvsdbg.h>

#include <qvark/routing-resources/RoutingResources.h>
#include <qvark/statusCodes.h>

namespace qvark
{

namespace
{

// The most members a tie group may have for a reset route (the floating segments of the others).
constexpr uint32_t kResetRouteMaxFloatingSegments = 16;

}  // namespace

Edge* RoutingResources::resetEdge(const Terminal& terminal, uint32_t mode,
                                  nQVBRALS100::tStatus& status) const
{
   if (mode > 1)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return nullptr;
   }
   for (uint32_t i = 0; i < terminal.def->numIncomingEdges; ++i)
   {
      Edge* const edge = getIncomingEdge(&terminal, i);
      if (mode == 0 || edge->def->defaultEdge != 0)
      {
         return edge;
      }
   }
   QV_SET_STATUS(status, kStatusNoDefaultEdge);
   return nullptr;
}

bool RoutingResources::isDefaultLeaning(const Terminal& terminal) const
{
   return terminal.def->numIncomingEdges == 0 ||
          getIncomingEdges(&terminal)->def->defaultEdge != 0;
}

void RoutingResources::forceResetTerminal(AutoRouteProgrammerTransaction& transaction,
                                          Terminal& terminal, uint32_t mode,
                                          nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   Edge* const edge = resetEdge(terminal, mode, status);
   if (edge != nullptr)
   {
      transaction.forceWriteEdge(*edge, terminal, status);
   }
}

void RoutingResources::resetTerminal(Terminal& terminal, uint32_t mode,
                                     nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (hasReservedIncomingEdge(terminal))
   {
      QV_SET_STATUS(status, kStatusTerminalInUse);
      return;
   }
   AutoRouteUnprogrammerTransaction unprogrammer(getTopInfo(), *programmer);
   if (terminal.def->tieID == 0)
   {
      forceResetTerminal(unprogrammer.get(), terminal, mode, status);
      return;
   }
   // Every member that leans on its default connection goes there; the one remaining member is
   // reset in the given mode.
   const TieGroup& group = getTieGroup(terminal.getTieIndex());
   Terminal* finalTerminalToReset = nullptr;
   for (uint32_t m = 0; m < group.numMembers; ++m)
   {
      Terminal& member = getTerminals()[group.members[m]];
      if (isDefaultLeaning(member))
      {
         nQVBRALS100::tStatus memberStatus;
         forceResetTerminal(unprogrammer.get(), member, 1, memberStatus);
         status.merge(memberStatus);
      }
      else
      {
         QVSDBG_ASSERT(finalTerminalToReset == nullptr);
         finalTerminalToReset = &member;
      }
   }
   if (finalTerminalToReset != nullptr)
   {
      forceResetTerminal(unprogrammer.get(), *finalTerminalToReset, mode, status);
   }
}

void RoutingResources::resetTerminal(uint32_t terminalId, uint32_t mode,
                                     nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   Terminal* const terminal = getTerminalForID(terminalId);
   if (terminal == terminalsEnd())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   resetTerminal(*terminal, mode, status);
}

void RoutingResources::resetAllTerminalsToDefault(nQVBRALS100::tStatus& status)
{
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   for (uint64_t i = 0; i < getNumTerminals(); ++i)
   {
      Terminal& terminal = getTerminals()[i];
      if (terminal.def->numIncomingEdges == 0)
      {
         continue;
      }
      nQVBRALS100::tStatus terminalStatus;
      resetTerminal(terminal, 0, terminalStatus);
      status.merge(terminalStatus);
   }
}

void RoutingResources::program(RouteInDB& route, nQVBRALS100::tStatus& status)
{
   // A free source is set to its default connection first; one that a reserved route drives
   // stays as it is (that refusal is dropped, as is a source without incoming edges).
   nQVBRALS100::tStatus sourceStatus;
   resetTerminal(*route.source, 0, sourceStatus);

   // The floating segments, then the segments: segment k of the walk.
   const uint32_t total = route.numFloatingSegments + route.numSegments;
   auto edgeAt = [&route](uint32_t k) -> Edge*
   {
      return k < route.numFloatingSegments
                 ? route.floatingSegments[k].edge
                 : route.segments[k - route.numFloatingSegments].edge;
   };
   uint32_t counted = 0;
   {
      AutoRouteProgrammerTransaction transaction(getTopInfo(), *programmer, status);
      for (; counted < total; ++counted)
      {
         Edge* const edge = edgeAt(counted);
         if (edge == nullptr)
         {
            continue;
         }
         if (edge->programCount == 0)
         {
            transaction.writeEdge(*edge, destinationOf(*edge), status);
            if (status.isFatal())
            {
               break;
            }
         }
         ++edge->programCount;
      }
   }
   if (status.isNotFatal())
   {
      route.state = kRouteStateProgrammed;
      return;
   }
   // A write failed part-way: the counts raised so far go back down, and every terminal this
   // programming wrote goes back to its default edge as unprogramming leaves it (the one whose
   // write failed first, then the others last to first; write failures dropped). The route stays
   // reserved with nothing counted and nothing of it left on the board, and a later programming
   // writes its edges again.
   nQVBRALS100::tStatus writeStatus;
   AutoRouteUnprogrammerTransaction unprogrammer(getTopInfo(), *programmer);
   // (None failed when the walk ended and the transaction's end failed.)
   Edge* const failed = counted < total ? edgeAt(counted) : nullptr;
   if (failed != nullptr)
   {
      releaseTerminal(unprogrammer.get(), *failed, destinationOf(*failed), writeStatus);
   }
   while (counted-- > 0)
   {
      Edge* const edge = edgeAt(counted);
      if (edge != nullptr)
      {
         --edge->programCount;
         releaseTerminal(unprogrammer.get(), *edge, destinationOf(*edge), writeStatus);
      }
   }
}

void RoutingResources::releaseTerminal(AutoRouteProgrammerTransaction& unprogrammer,
                                       const Edge& edge, Terminal& terminal,
                                       nQVBRALS100::tStatus& writeStatus)
{
   if (edge.programCount != 0 || terminal.hasKind(kTerminalKeptOnRelease))
   {
      return;
   }
   if (terminal.def->numIncomingEdges == 0)
   {
      QV_SET_STATUS(writeStatus, kStatusNoDefaultEdge);
      return;
   }
   unprogrammer.forceWriteEdge(*getIncomingEdges(&terminal), terminal, writeStatus);
}

void RoutingResources::programRoute(uint32_t routeId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   RouteInDB* const route = db.find(routeId);
   if (route == nullptr || route->state != kRouteStateReserved)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   program(*route, status);
}

void RoutingResources::unprogram(RouteInDB& route)
{
   // Write failures are dropped: unprogramming always completes.
   nQVBRALS100::tStatus writeStatus;
   AutoRouteUnprogrammerTransaction unprogrammer(getTopInfo(), *programmer);
   const PathSegment* const runs[2] = {route.segments, route.floatingSegments};
   const uint32_t runLengths[2] = {route.numSegments, route.numFloatingSegments};
   for (uint32_t run = 0; run < 2; ++run)
   {
      for (uint32_t s = runLengths[run]; s-- > 0;)
      {
         const PathSegment& segment = runs[run][s];
         if (segment.edge == nullptr)
         {
            continue;
         }
         --segment.edge->programCount;
         releaseTerminal(unprogrammer.get(), *segment.edge, *segment.terminal, writeStatus);
      }
   }
   route.state = kRouteStateReserved;
}

void RoutingResources::unprogramRoute(uint32_t routeId)
{
   if (!enabled)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   RouteInDB* const route = db.find(routeId);
   if (route != nullptr && route->state == kRouteStateProgrammed)
   {
      unprogram(*route);
   }
}

uint32_t RoutingResources::calculateResetTerminal(uint64_t owner, uint32_t terminalId,
                                                  uint32_t mode, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   if (!enabled)
   {
      return 0;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   Terminal* const terminal = getTerminalForID(terminalId);
   if (terminal == terminalsEnd())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return 0;
   }
   PathSegment floating[kResetRouteMaxFloatingSegments];
   uint32_t numFloating = 0;
   Terminal* toReset = terminal;
   if (terminal->def->tieID != 0)
   {
      // The members leaning on their default connection float; the one remaining member is the
      // terminal to reset.
      const TieGroup& group = getTieGroup(terminal->getTieIndex());
      toReset = nullptr;
      for (uint32_t m = 0; m < group.numMembers; ++m)
      {
         Terminal& member = getTerminals()[group.members[m]];
         if (!isDefaultLeaning(member))
         {
            QVSDBG_ASSERT(toReset == nullptr);
            toReset = &member;
         }
         else if (numFloating < kResetRouteMaxFloatingSegments)
         {
            floating[numFloating].edge =
                member.def->numIncomingEdges == 0 ? nullptr : getIncomingEdges(&member);
            floating[numFloating].terminal = &member;
            ++numFloating;
         }
      }
      QVSDBG_ASSERT(toReset != nullptr);
   }
   Edge* const edge = resetEdge(*toReset, mode, status);
   if (edge == nullptr)
   {
      return 0;
   }
   PathSegment segment;
   segment.edge = edge;
   segment.terminal = toReset;
   Route route;
   route.start = toReset;
   route.segments = &segment;
   route.numSegments = 1;
   route.cost = 1;
   route.owner = owner;
   route.state = kRouteStateCalculated;
   route.inverted = 0;
   route.numFloatingSegments = numFloating;
   route.floatingSegments = numFloating == 0 ? nullptr : floating;
   return db.add(route, status);
}

}  // namespace qvark
