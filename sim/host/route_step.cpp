/*
 * Takes one trigger route through its whole life: calculated, reserved, programmed, its path
 * queried, then destroyed. The route id found by the calculation ties the later calls together, so
 * nothing can follow if that first call yields no route. Programming and destroying are checked
 * against the board's mux state, and the path against the expected terminals.
 */
#include "route_step.h"

#include <string>
#include <vector>

#include <board/trigger_routing.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/topography/Route.h>
#include <qvsim/usermem.h>

namespace host
{

namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kSource = 6;
constexpr uint32_t kPxiLineZero = 21;
constexpr uint32_t kPxiLineZeroMux = 0x90;  // its mux, an isolated FPGA word
// The route passes through terminal 16 on its way from 6 to 21, so the mux of terminal 21 has to
// select the input fed by 16, not one for the source itself.
constexpr unsigned kInputOfTerminal16 = 2;  // the mux input the route selects
constexpr uint64_t kOwner = 0x517;

}  // namespace

bool routeToPxiLineZero(qvsim::Loader& loader, qvsim::SessionId session,
                        qvsim::board::Board& board, Checks& checks)
{
   qvsim::UserSpace& user = loader.userSpace();
   // Held by reference, so each query below sees the mux as it stands after the calls made up to
   // then.
   const qvsim::board::TriggerRouting& mux = board.nonIsolatedFpga().triggers();
   const qvark::RouteCalculationSeedBase seed{kSource, 0, 0, {0, 0, 0}};
   const uint32_t destination = kPxiLineZero;
   // Sized for exactly one possibility, matching the possibilityCount of 1 below. It is placed
   // twice, as the initial content of the possibilities buffer and later of the conflicts buffer.
   std::vector<uint8_t> zeroes(sizeof(qvark::RoutePossibilityBase), 0);

   calls::routing_calculateRoute_In calculate{};
   calculate.owner = kOwner;
   calculate.seedsAddress = user.place(&seed, sizeof seed);
   calculate.seedCount = 1;
   calculate.terminalListAddress = user.place(&destination, sizeof destination);
   calculate.terminalListCount = 1;
   calculate.possibilitiesAddress = user.place(zeroes.data(), zeroes.size());
   calculate.possibilityCount = 1;
   calls::routing_calculateRoute_Out calculated{};
   // The step runs first and fills calculated, and the count is looked at only if the status is 0.
   // Exactly one possibility is required, because the code below reads one entry and takes its
   // route id.
   if (!checks.expect(step(loader, session, "routing_calculateRoute",
                           calls::kCode_routing_calculateRoute, calculate, &calculated,
                           "terminal 6 to terminal 21") == 0 &&
                          calculated.possibilityCount == 1,
                      "no route from terminal 6 to terminal 21"))
   {
      return false;
   }
   qvark::RoutePossibilityBase possibility{};
   user.read(calculate.possibilitiesAddress, &possibility, sizeof possibility);
   line("route " + std::to_string(possibility.routeId) + " costs " +
        std::to_string(possibility.cost));

   calls::routing_reserveRoute_In reserve{};
   reserve.route = possibility.routeId;
   reserve.conflictsAddress = user.place(zeroes.data(), zeroes.size());
   bool ok = checks.expect(step<calls::routing_reserveRoute_Out>(
                               loader, session, "routing_reserveRoute",
                               calls::kCode_routing_reserveRoute, reserve) == 0,
                           "the route could not be reserved");
   const calls::routing_programRoute_In program{possibility.routeId, 0};
   // The mux is read after the programming call has returned, since the left side of && is
   // evaluated first. A success status alone does not pass.
   ok = checks.expect(step<calls::routing_programRoute_Out>(loader, session,
                                                            "routing_programRoute",
                                                            calls::kCode_routing_programRoute,
                                                            program) == 0 &&
                          mux.inputEnabled(kPxiLineZeroMux, kInputOfTerminal16),
                      "the PXI line 0 mux does not select terminal 16") &&
        ok;

   calls::routing_getRouteTerminalPath_In path{};
   path.route = possibility.routeId;
   const uint32_t pathZeroes[4] = {};
   path.terminalsAddress = user.place(pathZeroes, sizeof pathZeroes);
   // One slot more than the three terminals expected, so a path of four would be reported as such
   // and fail the count test.
   path.terminalCount = 4;
   // Starts zeroed, so if the call fills in nothing, the terminal count stays 0 and the check for
   // 3 fails.
   calls::routing_getRouteTerminalPath_Out pathOut{};
   step(loader, session, "routing_getRouteTerminalPath", calls::kCode_routing_getRouteTerminalPath,
        path, &pathOut);
   uint32_t terminals[4] = {};
   user.read(path.terminalsAddress, terminals, sizeof terminals);
   ok = checks.expect(pathOut.terminalCount == 3 && terminals[0] == 6 && terminals[1] == 16 &&
                          terminals[2] == 21,
                      "the route's path is not 6, 16, 21") &&
        ok;
   line("path 6 -> 16 -> 21; PXI line 0 mux selects input " + std::to_string(kInputOfTerminal16));

   // Runs whatever the earlier checks gave, so a route that failed one of them is still destroyed.
   const calls::routing_destroyRoute_In destroy{possibility.routeId, 0};
   step<calls::routing_destroyRoute_Out>(loader, session, "routing_destroyRoute",
                                         calls::kCode_routing_destroyRoute, destroy, nullptr,
                                         "unprogrammed and released");
   ok = checks.expect(mux.enabledInputs(kPxiLineZeroMux).empty(),
                      "the PXI line 0 mux still selects an input") &&
        ok;
   return ok;
}

}  // namespace host
