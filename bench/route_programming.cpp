// Reserve, program, unprogram and unreserve of a three-edge route through Loader::call, against
// the null call at the same depth (one iteration is the four calls; the unreserve returns the
// route to the calculated state so that the next iteration reserves it again).
//
// No shortest route of the board's topography has more than two edges: every source reaches
// the multiplexer terminals 16 to 20 directly and each destination from them. The route is
// therefore led through an intermediate terminal the way the routing calls allow: a first
// route, 53 -> 39, is reserved, which leaves its edge the only one into terminal 39; the
// route 6 -> 39 then takes 6 -> 16 -> 53 -> 39 (three edges, four terminals) instead of the
// direct edge. The measure checks that path before it runs.

#include <cstdint>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/topography/Route.h>

#include "bench.h"
#include "board_session.h"
#include "instructions.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

const char* const kNullCallLoader = "ioctl road/null call through Loader::call";

// The one route of a calculation from one terminal to another (0 when none).
uint32_t calculate(BoardSession& board, uint32_t from, uint32_t to)
{
   const qvark::RouteCalculationSeedBase seed{from, 0, 0, {0, 0, 0}};
   const qvark::RoutePossibilityBase none[4] = {};
   calls::routing_calculateRoute_In in{};
   in.owner = 1;
   in.seedsAddress = board.placeBytes(&seed, sizeof seed);
   in.seedCount = 1;
   in.terminalListAddress = board.placeBytes(&to, sizeof to);
   in.terminalListCount = 1;
   in.possibilitiesAddress = board.placeBytes(none, sizeof none);
   in.possibilityCount = 4;
   int32_t status = 0;
   const auto out = callOut<calls::routing_calculateRoute_Out>(
       board, calls::kCode_routing_calculateRoute, in, &status);
   if (status != 0 || out.possibilityCount != 1)
   {
      return 0;
   }
   qvark::RoutePossibilityBase first{};
   board.loader.sessionSpace(board.session)->read(in.possibilitiesAddress, &first, sizeof first);
   return first.routeId;
}

// The terminals of a route, source first (empty when the call fails).
std::vector<uint32_t> terminalPath(BoardSession& board, uint32_t route)
{
   const uint32_t none[8] = {};
   calls::routing_getRouteTerminalPath_In in{};
   in.route = route;
   in.terminalsAddress = board.placeBytes(none, sizeof none);
   in.terminalCount = 8;
   int32_t status = 0;
   const auto out = callOut<calls::routing_getRouteTerminalPath_Out>(
       board, calls::kCode_routing_getRouteTerminalPath, in, &status);
   if (status != 0 || out.terminalCount > 8)
   {
      return {};
   }
   std::vector<uint32_t> path(out.terminalCount);
   board.loader.sessionSpace(board.session)->read(in.terminalsAddress, path.data(), path.size() * 4);
   return path;
}

int32_t reserve(BoardSession& board, uint32_t route, uint64_t conflicts)
{
   calls::routing_reserveRoute_In in{};
   in.route = route;
   in.conflictsAddress = conflicts;
   in.conflictCount = 1;
   calls::routing_reserveRoute_Out out{};
   const int32_t result = board.throughLoader(calls::kCode_routing_reserveRoute, &in, sizeof in,
                                              &out, sizeof out);
   return result != 0 ? result : out.status;
}

// One of the calls that take a route ID and answer a status word.
int32_t routeCall(BoardSession& board, uint32_t code, uint32_t route)
{
   const calls::routing_programRoute_In in{route, 0};
   calls::routing_programRoute_Out out{};
   const int32_t result = board.throughLoader(code, &in, sizeof in, &out, sizeof out);
   return result != 0 ? result : out.status;
}

void threeEdgeRoute(benchmark::State& state)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   const uint64_t conflicts = board.placeBytes(std::vector<uint8_t>(64).data(), 64);
   const uint32_t lead = calculate(board, 53, 39);
   if (lead == 0 || reserve(board, lead, conflicts) != 0)
   {
      state.SkipWithError("the route 53 -> 39 was not reserved");
      return;
   }
   const uint32_t route = calculate(board, 6, 39);
   if (route == 0 || terminalPath(board, route) != std::vector<uint32_t>{6, 16, 53, 39})
   {
      state.SkipWithError("the route 6 -> 39 does not run 6, 16, 53, 39");
      return;
   }
   int32_t failed = 0;
   {
      HeapAllocations allocations(state);
      Instructions instructions(state, "reserve, program, unprogram, unreserve of a three-edge route");
      for (auto _ : state)
      {
         failed |= reserve(board, route, conflicts);
         failed |= routeCall(board, calls::kCode_routing_programRoute, route);
         failed |= routeCall(board, calls::kCode_routing_unprogramRoute, route);
         failed |= routeCall(board, calls::kCode_routing_unreserveRoute, route);
      }
   }
   if (failed != 0)
   {
      state.SkipWithError("a routing call failed");
   }
}

QVBENCH_MEASURE(threeEdgeRoute,
                "routing/reserve, program, unprogram and unreserve of the three-edge route "
                "6-16-53-39 (53-39 reserved first)",
                kSyscallBaseline, kNullCallLoader);

}  // namespace
}  // namespace qvbench
