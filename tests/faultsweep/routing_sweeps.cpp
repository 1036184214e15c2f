// Session sweep scenarios of routing and cooling, on a board at level 15: two sessions
// calculating, reserving (with a conflict), programming, reading paths, unprogramming and
// destroying routes, terminal resets, and a suspend and resume of the device's IO with a
// programmed route; and the cooling calls of both interfaces. session_sweep_test.cpp runs each
// with every creating call failing in turn.

#include <cstdint>
#include <string>
#include <vector>

#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/statusCodes.h>
#include <qvbral/quarks/status/statusCodes.h>
#include <qvark/topography/Route.h>

#include "session_sweep.h"

namespace sweep
{
namespace
{

const char* const kCoolingInterface = "nPXICOOLING_17_2_pxiCooling";
constexpr uint32_t kPossibilities = 4;
constexpr uint32_t kConflicts = 4;
constexpr uint32_t kPathEntries = 8;

// One session's routing calls, each through the run's checks.
class Router
{
public:
   Router(Run& run, Road& road, qvsim::SessionId session) : run_(run), road_(road), session_(session)
   {
   }

   // The first route of a calculation from one terminal to another; 0 when none.
   uint32_t calculate(uint64_t owner, uint32_t from, uint32_t to)
   {
      const qvark::RouteCalculationSeedBase seed = {from, 0, 0, {0, 0, 0}};
      const uint64_t possibilities = run_.buffer(kPossibilities * sizeof(qvark::RoutePossibilityBase));
      const Reply reply = run_.expect(run_.call(session_, "routing_calculateRoute",
                                    {{"owner", owner},
                                     {"seedsAddress", run_.place(&seed, sizeof seed)},
                                     {"seedCount", 1},
                                     {"terminalListAddress", run_.place(&to, sizeof to)},
                                     {"terminalListCount", 1},
                                     {"possibilitiesAddress", possibilities},
                                     {"possibilityCount", kPossibilities}}));
      if (!reply.succeeded() || reply.get("possibilityCount") == 0)
      {
         return 0;
      }
      return road_.loader->userSpace().get<uint32_t>(possibilities);
   }
   Reply reserve(uint32_t route, int32_t whenClean = 0)
   {
      return run_.expect(run_.call(session_, "routing_reserveRoute",
                       {{"route", route},
                        {"conflictsAddress", run_.buffer(kConflicts * sizeof(qvark::RouteConflict))},
                        {"conflictCount", kConflicts}}), whenClean);
   }
   Reply path(uint32_t route, int32_t whenClean = 0)
   {
      return run_.expect(run_.call(session_, "routing_getRouteTerminalPath",
                       {{"route", route},
                        {"terminalsAddress", run_.buffer(kPathEntries * 4)},
                        {"terminalCount", kPathEntries}}), whenClean);
   }
   Reply onRoute(const char* call, uint32_t route)
   {
      return run_.expect(run_.call(session_, call, {{"route", route}}));
   }

private:
   Run& run_;
   Road& road_;
   qvsim::SessionId session_;
};

// One run with two sessions open, each with its router (opened is false when an open failed).
struct TwoRouters
{
   TwoRouters(Road& road, const std::string& label)
       : run(road, label), opened(run.open(&a) && run.open(&b)), first(run, road, a),
         second(run, road, b)
   {
   }

   Run run;
   qvsim::SessionId a = 0;
   qvsim::SessionId b = 0;
   bool opened;
   Router first;
   Router second;
};

// Two sessions route at once: a's 6 -> 21 and b's 35 -> 10 share terminal 16, so b's reservation
// meets a conflict until a's route is gone; b reads a's path; terminal 21 is reset to its
// default through a reset route and directly.
void routingOfTwoSessions(Road& road, const std::string& label)
{
   TwoRouters two(road, label);
   if (!two.opened)
   {
      return;
   }
   Run& run = two.run;
   const qvsim::SessionId a = two.a;
   const qvsim::SessionId b = two.b;
   Router& first = two.first;
   Router& second = two.second;
   run.call(a, "routing_queryVersion");
   run.call(b, "routing_getTopographyName", {{"bufferAddress", run.buffer(32)}, {"bufferSize", 32}});
   const uint32_t routeA = first.calculate(0xA1, 6, 21);
   const uint32_t routeB = second.calculate(0xB2, 35, 10);
   first.reserve(routeA);
   second.reserve(routeB, qvark::kStatusRouteConflict);  // on the edge into 16
   first.onRoute("routing_programRoute", routeA);
   second.path(routeA);
   first.path(routeA);
   first.onRoute("routing_unprogramRoute", routeA);
   first.onRoute("routing_unreserveRoute", routeA);
   first.onRoute("routing_destroyRoute", routeA);
   second.reserve(routeB);
   second.onRoute("routing_programRoute", routeB);
   second.onRoute("routing_destroyRoute", routeB);  // unprograms it first

   const Reply reset = run.expect(run.call(a, "routing_calculateResetTerminal",
                                           {{"owner", 9}, {"terminal", 21}, {"mode", 0}}));
   const uint32_t resetRoute = reset.succeeded() ? static_cast<uint32_t>(reset.get("route")) : 0;
   first.reserve(resetRoute);
   first.onRoute("routing_programRoute", resetRoute);
   first.onRoute("routing_destroyRoute", resetRoute);
   run.expect(run.call(b, "routing_resetTerminal", {{"terminal", 21}, {"mode", 1}}));
}

// A programmed route when the device's IO is suspended: the route is withdrawn with the
// resources; after the resume the old sessions are demoted and a new one routes again.
void suspendWithAProgrammedRoute(Road& road, const std::string& label)
{
   TwoRouters two(road, label);
   if (!two.opened)
   {
      return;
   }
   Run& run = two.run;
   Router& first = two.first;
   Router& second = two.second;
   const uint32_t programmed = first.calculate(0xA1, 6, 21);
   first.reserve(programmed);
   first.onRoute("routing_programRoute", programmed);
   const uint32_t calculated = second.calculate(0xB2, 35, 10);
   road.loader->suspend(road.device);
   road.loader->resume(road.device);
   first.onRoute("routing_unprogramRoute", programmed);
   second.path(calculated, nQVBRALS100::kStatusNoRoutingResources);
   qvsim::SessionId c = 0;
   if (!run.open(&c))
   {
      return;
   }
   Router third(run, road, c);
   const uint32_t again = third.calculate(0xC3, 6, 21);
   third.reserve(again);
   third.onRoute("routing_programRoute", again);
   run.close(c);  // its close releases the programmed route
}

// The cooling calls: the chassis' interface sets and reads the requested mode, the main one
// overrides it and reads both.
void coolingCalls(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId chassis = 0;
   qvsim::SessionId s = 0;
   if (!run.open(&chassis, kCoolingInterface) || !run.open(&s))
   {
      return;
   }
   for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
   {
      const calls::CallDescription& call = calls::kCalls_pxiCooling[i];
      run.expect(run.call(chassis, call, call.inputCount > 1 ? Members{{"coolingMode", 5}} : Members{}));
   }
   run.call(s, "drevantPXICooling_getCoolingMode");
   run.expect(run.call(s, "drevantPXICooling_overrideCoolingMode", {{"coolingMode", 2}}));
   run.expect(run.call(s, "pxiCooling_setCoolingMode", {{"coolingMode", 1}}));
   run.expect(run.call(s, "pxiCooling_getRequestedCoolingMode"));
   const Reply mode = run.expect(run.call(s, "drevantPXICooling_getCoolingMode"));
   if (run.label() == kWithoutAFault)
   {
      EXPECT_EQ(mode.get("coolingMode"), 2u) << "the override wins over the plain set";
   }
}

}  // namespace

std::vector<SessionCase> routingScenarios()
{
   return {
       {"RoutingOfTwoSessions", &routingOfTwoSessions, Mode::OneCall},
       {"SuspendWithAProgrammedRoute", &suspendWithAProgrammedRoute, Mode::OneCall},
       {"CoolingCalls", &coolingCalls, Mode::OneCall},
   };
}

}  // namespace sweep
