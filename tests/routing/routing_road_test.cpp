// Routing through the whole road, two clients at once: calculation, reservation with conflicts,
// programming with the board's exact trigger writes, terminal paths, unprogramming and
// destruction; buffers too small; the hand-over of the routing resources through suspend,
// resume and reset, with the demoted client's notification; teardown with a programmed route.

#include <gtest/gtest.h>

#include <vector>

#include <board/trigger_routing.h>
#include <driver_session.h>
#include <qvsim/heap.h>
#include <qvsim/registry.h>

#include "routing_client.h"

namespace
{

using namespace routing_test;
using qvsim::board::isoWrite;
using qvsim::board::pxiConfigWrite;
using qvsim::board::TriggerWrite;

constexpr int32_t kInvalidParameter = -52005;
constexpr int32_t kBufferTooSmall = -52019;
constexpr int32_t kNoRoutingResources = -52020;
constexpr int32_t kRouteConflict = -89137;
constexpr int32_t kNoDefaultEdge = -89128;
constexpr int32_t kTerminalInUse = -89127;
constexpr int32_t kSessionInvalid = -1074097799;
constexpr uint32_t kRoutingNotifier = 0x80000000u;

// PXI line 0's configuration word driving (direction out, pulse 25) and not driving.
constexpr uint32_t kPxiOn = 0x40000019;
constexpr uint32_t kPxiOff = 0x00000019;
// Mux words: clear every input, and enable one.
constexpr uint32_t kClear = 0x80000000;
constexpr uint32_t connect(uint32_t input)
{
   return 0x10000000 | input << 16;
}
// The muxes of terminals 16 (isolated-channel word 0x188), 21 (PXI line 0) and 10.
constexpr uint32_t kMux16 = 0x1188;
constexpr uint32_t kMux21 = 0x90;
constexpr uint32_t kMux10 = 0x99;

class RoutingRoadTest : public qvtest::DriverSessionTest
{
protected:
   void SetUp() override
   {
      DriverSessionTest::SetUp();
      ASSERT_EQ(loader->open(device, &second), 0);
      a = std::make_unique<RoutingClient>(*loader, session);
      b = std::make_unique<RoutingClient>(*loader, second);
      writes();
   }
   void TearDown() override
   {
      if (second != 0)
      {
         loader->close(second);
      }
      DriverSessionTest::TearDown();
   }

   // The board's trigger writes since the last call.
   std::vector<TriggerWrite> writes()
   {
      auto& triggers = board->nonIsolatedFpga().triggers();
      std::vector<TriggerWrite> logged = triggers.writes();
      triggers.clearWrites();
      return logged;
   }

   qvsim::SessionId second = 0;
   std::unique_ptr<RoutingClient> a;
   std::unique_ptr<RoutingClient> b;
};

const std::vector<TriggerWrite> kProgram6To21 = {isoWrite(kMux16, kClear),
                                                 isoWrite(kMux16, connect(3)),
                                                 isoWrite(kMux21, kClear),
                                                 isoWrite(kMux21, connect(2)),
                                                 pxiConfigWrite(0, kPxiOn)};
const std::vector<TriggerWrite> kUnprogram6To21 = {
    pxiConfigWrite(0, kPxiOff), isoWrite(kMux21, kClear), isoWrite(kMux16, kClear)};
// A reset or removal also takes the level-9 controllers down: the four trigger overrides give
// their mux input back (action 2, in reverse), and a bring-up past level 9 enables it again.
const std::vector<TriggerWrite> kOverridesDown = {
    isoWrite(0x1186, 0x20000000), isoWrite(0x1182, 0x20000000), isoWrite(0x1181, 0x20000000),
    isoWrite(0x1180, 0x20000000)};
const std::vector<TriggerWrite> kOverridesUp = {
    isoWrite(0x1180, 0x10000000), isoWrite(0x1181, 0x10000000), isoWrite(0x1182, 0x10000000),
    isoWrite(0x1186, 0x10000000)};

std::vector<TriggerWrite> joined(std::initializer_list<std::vector<TriggerWrite>> parts)
{
   std::vector<TriggerWrite> all;
   for (const auto& part : parts)
   {
      all.insert(all.end(), part.begin(), part.end());
   }
   return all;
}

TEST_F(RoutingRoadTest, TwoClientsCalculateReserveProgramAndRelease)
{
   const auto [nameStatus, name] = a->topographyName(32);
   EXPECT_EQ(nameStatus, 0);
   EXPECT_EQ(name, std::string("QuelvarTopography") + std::string(15, '\0'));

   const Calculation first = a->calculate(0xA1, {{6}}, {21}, 4);
   ASSERT_EQ(first.status, 0);
   EXPECT_EQ(first.result, 0u);
   ASSERT_EQ(first.count, 1u);
   const qvark::RoutePossibilityBase& p = first.possibilities[0];
   EXPECT_NE(p.routeId, 0u);
   EXPECT_EQ(p.destinationTerminalId, 21u);
   EXPECT_EQ(p.cost, 178u);
   EXPECT_EQ(p.seedIndex, 0);
   EXPECT_EQ(p.inverted, 0);
   const uint32_t routeA = p.routeId;

   const Calculation other = b->calculate(0xB2, {{35}}, {10}, 1);
   ASSERT_EQ(other.status, 0);
   ASSERT_EQ(other.count, 1u);
   EXPECT_EQ(other.possibilities[0].cost, 140u);
   const uint32_t routeB = other.possibilities[0].routeId;
   EXPECT_NE(routeB, routeA);

   // The second client reads the first one's path but may not reserve or program its route.
   const Path seen = b->path(routeA);
   EXPECT_EQ(seen.status, 0);
   EXPECT_EQ(seen.terminals, (std::vector<uint32_t>{6, 16, 21}));
   EXPECT_EQ(b->reserve(routeA, 4).status, kInvalidParameter);
   EXPECT_EQ(b->program(routeA), kInvalidParameter);
   EXPECT_EQ(a->program(routeA), kInvalidParameter);  // not reserved yet

   const Reservation reserved = a->reserve(routeA, 4);
   EXPECT_EQ(reserved.status, 0);
   EXPECT_EQ(reserved.count, 0u);
   EXPECT_EQ(a->reserve(routeA, 4).status, kInvalidParameter);  // reserved already

   // 35-16-10 needs another edge into 16: one conflict, the first route's owner and ID; a
   // buffer without room cuts the list short.
   const Reservation refused = b->reserve(routeB, 2);
   EXPECT_EQ(refused.status, kRouteConflict);
   ASSERT_EQ(refused.count, 1u);
   EXPECT_EQ(refused.conflicts[0].owner, 0xA1u);
   EXPECT_EQ(refused.conflicts[0].routeId, routeA);
   const Reservation cut = b->reserve(routeB, 0);
   EXPECT_EQ(cut.status, kRouteConflict);
   EXPECT_EQ(cut.count, 0u);
   EXPECT_EQ(writes(), std::vector<TriggerWrite>{});

   EXPECT_EQ(a->program(routeA), 0);
   EXPECT_EQ(writes(), kProgram6To21);
   EXPECT_EQ(a->program(routeA), kInvalidParameter);  // programmed already
   EXPECT_EQ(a->path(routeA).terminals, (std::vector<uint32_t>{6, 16, 21}));
   EXPECT_EQ(a->resetTerminal(21, 0), kTerminalInUse);

   EXPECT_EQ(a->unprogram(routeA), 0);
   EXPECT_EQ(writes(), kUnprogram6To21);
   EXPECT_EQ(a->destroy(routeA), 0);
   EXPECT_EQ(b->path(routeA).status, kInvalidParameter);
   EXPECT_EQ(writes(), std::vector<TriggerWrite>{});  // unprogrammed before, only unreserved

   // The edge into 16 is free again.
   EXPECT_EQ(b->reserve(routeB, 2).status, 0);
   EXPECT_EQ(b->program(routeB), 0);
   EXPECT_EQ(writes(), (std::vector<TriggerWrite>{isoWrite(kMux16, kClear),
                                                  isoWrite(kMux16, connect(4)),
                                                  isoWrite(kMux10, kClear),
                                                  isoWrite(kMux10, connect(2))}));
   // Destroying a programmed route unprograms it first: 10, then 16.
   EXPECT_EQ(b->destroy(routeB), 0);
   EXPECT_EQ(writes(),
             (std::vector<TriggerWrite>{isoWrite(kMux10, kClear), isoWrite(kMux16, kClear)}));
   EXPECT_EQ(b->path(routeB).status, kInvalidParameter);
}

TEST_F(RoutingRoadTest, BuffersTooSmallAnswerTheNeededCountAndKeepNothing)
{
   // Two possibilities (6 to 21 and to 10); room for none.
   const Calculation none = a->calculate(1, {{6}}, {21, 10}, 0);
   EXPECT_EQ(none.status, kBufferTooSmall);
   EXPECT_EQ(none.count, 2u);
   const Calculation one = a->calculate(1, {{6}}, {21, 10}, 1);
   EXPECT_EQ(one.status, kBufferTooSmall);
   EXPECT_EQ(one.count, 2u);
   // No route was kept: the first kept route comes after the four that were dropped.
   const Calculation kept = a->calculate(1, {{6}}, {21, 10}, 2);
   ASSERT_EQ(kept.status, 0);
   ASSERT_EQ(kept.count, 2u);
   for (uint32_t dropped = 1; dropped <= 4; ++dropped)
   {
      EXPECT_EQ(a->path(dropped).status, kInvalidParameter) << dropped;
   }
   EXPECT_EQ(kept.possibilities[0].routeId, 5u);

   // Unreachable destinations: no error, result 1, no possibility.
   const Calculation unreachable = a->calculate(1, {{6}}, {4}, 1);
   EXPECT_EQ(unreachable.status, 0);
   EXPECT_EQ(unreachable.result, 1u);
   EXPECT_EQ(unreachable.count, 0u);

   const Path shortPath = a->path(kept.possibilities[0].routeId, 2);
   EXPECT_EQ(shortPath.status, kBufferTooSmall);
   EXPECT_EQ(shortPath.length, 3u);
   EXPECT_EQ(a->topographyName(17).first, kBufferTooSmall);  // no room for the zero byte
   EXPECT_EQ(a->topographyName(18).first, 0);

   // Unknown terminals and reset modes.
   EXPECT_EQ(a->calculate(1, {{6}}, {21, 71}, 4).status, kInvalidParameter);
   EXPECT_EQ(a->resetTerminal(0, 0), kInvalidParameter);
   EXPECT_EQ(a->resetTerminal(21, 2), kInvalidParameter);
   EXPECT_EQ(a->resetTerminal(6, 0), kNoDefaultEdge);
   EXPECT_EQ(writes(), std::vector<TriggerWrite>{});
}

// The seed and destination counts stop at the route calculation's caps, at the call itself: 1,024
// of each are calculated; one more is refused with -52005 before anything is copied in or
// reserved (no allocation beyond a call refused on its possibility count, the kernel heap's
// live bytes as they were, no route ID spent, no mux written).
TEST_F(RoutingRoadTest, SeedAndDestinationCountsStopAtTheCalculationsCap)
{
   const uint32_t cap = qvark::kMaxRouteCalculationSeeds;
   ASSERT_EQ(qvark::kMaxRouteCalculationDestinations, cap);
   // Seeds from terminals 6 and 35 in turn, destinations 21 and 10 in turn.
   const auto seeds = [](uint32_t n)
   {
      std::vector<Seed> list;
      for (uint32_t i = 0; i < n; ++i)
      {
         list.push_back({i % 2 == 0 ? 6u : 35u});
      }
      return list;
   };
   const auto destinations = [](uint32_t n)
   {
      std::vector<uint32_t> list;
      for (uint32_t i = 0; i < n; ++i)
      {
         list.push_back(i % 2 == 0 ? 21u : 10u);
      }
      return list;
   };
   // What a refused call allocates of its own: one refused on its possibility count.
   uint64_t before = qvsim::heap::mallocCalls();
   EXPECT_EQ(a->calculate(1, seeds(1), destinations(1), 65537).status, kInvalidParameter);
   const uint64_t refusedCallAllocations = qvsim::heap::mallocCalls() - before;

   struct Case
   {
      uint32_t seeds;
      uint32_t destinations;
      int32_t status;
   };
   const Case cases[] = {
       {cap, 1, 0},
       {cap + 1, 1, kInvalidParameter},
       {1, cap, 0},
       {1, cap + 1, kInvalidParameter},
       {cap + 1, cap + 1, kInvalidParameter},
   };
   uint32_t nextRoute = 1;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message()
                   << c.seeds << " seeds, " << c.destinations << " destinations");
      before = qvsim::heap::mallocCalls();
      const uint64_t liveBytes = qvsim::heap::liveBytes();
      const Calculation calculation =
          a->calculate(1, seeds(c.seeds), destinations(c.destinations), cap);
      EXPECT_EQ(calculation.status, c.status);
      if (c.status != 0)
      {
         EXPECT_EQ(qvsim::heap::mallocCalls() - before, refusedCallAllocations);
         EXPECT_EQ(qvsim::heap::liveBytes(), liveBytes);
         continue;
      }
      ASSERT_NE(calculation.count, 0u);
      for (const qvark::RoutePossibilityBase& p : calculation.possibilities)
      {
         EXPECT_EQ(p.routeId, nextRoute++);
         EXPECT_EQ(a->destroy(p.routeId), 0);
      }
   }
   // The refused calls spent no route ID.
   EXPECT_EQ(a->route(1, 6, 21), nextRoute);
   EXPECT_EQ(writes(), std::vector<TriggerWrite>{});
}

TEST_F(RoutingRoadTest, ResetRouteConnectsTheTerminalToItsDefault)
{
   const uint32_t drive = a->route(7, 6, 21);
   ASSERT_EQ(a->reserve(drive, 1).status, 0);
   ASSERT_EQ(a->program(drive), 0);
   writes();
   EXPECT_EQ(a->destroy(drive), 0);
   writes();

   const auto reset = a->calculateReset(9, 21, 0);
   ASSERT_EQ(reset.status, 0);
   EXPECT_EQ(a->path(reset.route).terminals, (std::vector<uint32_t>{21, 21}));
   ASSERT_EQ(a->reserve(reset.route, 1).status, 0);
   ASSERT_EQ(a->program(reset.route), 0);
   // The default edge from terminal 1: line 0 stays off, the mux is cleared.
   EXPECT_EQ(writes(), std::vector<TriggerWrite>{isoWrite(kMux21, kClear)});
   EXPECT_EQ(a->calculateReset(9, 6, 0).status, kNoDefaultEdge);
   EXPECT_EQ(a->calculateReset(9, 21, 3).status, kInvalidParameter);
}

TEST_F(RoutingRoadTest, SuspendDemotesEveryClientAndResumeServesNewOnes)
{
   ASSERT_EQ(loader->createNotifier(session, 0x55, 90, kRoutingNotifier), 0);
   qvsim::clearSocketMessages();
   const uint32_t route = a->route(3, 6, 21);
   ASSERT_EQ(a->reserve(route, 1).status, 0);
   ASSERT_EQ(a->program(route), 0);
   const uint32_t calculatedOnly = b->route(4, 35, 10);
   ASSERT_NE(calculatedOnly, 0u);
   writes();

   loader->suspend(device);
   EXPECT_EQ(writes(), kUnprogram6To21);
   ASSERT_EQ(qvsim::socketMessages(90).size(), 1u);
   EXPECT_EQ(qvsim::socketMessages(90)[0].type, 1u);
   uint32_t payloadSize = 0xFFFFFFFF;
   std::memcpy(&payloadSize, qvsim::socketMessages(90)[0].bytes.data() + 8, 4);
   EXPECT_EQ(payloadSize, 0u);
   loader->resume(device);

   // Both clients were demoted: their routes are gone and their calls answer -52020.
   EXPECT_EQ(a->program(route), kNoRoutingResources);
   EXPECT_EQ(a->calculate(3, {{6}}, {21}, 1).status, kNoRoutingResources);
   EXPECT_EQ(b->path(calculatedOnly).status, kNoRoutingResources);
   EXPECT_EQ(qvsim::socketMessages(90).size(), 1u);

   // A client that opens now routes again, and the demoted routes are gone.
   qvsim::SessionId third = 0;
   ASSERT_EQ(loader->open(device, &third), 0);
   RoutingClient c(*loader, third);
   EXPECT_EQ(c.path(route).status, kInvalidParameter);
   EXPECT_EQ(c.path(calculatedOnly).status, kInvalidParameter);
   const uint32_t again = c.route(5, 6, 21);
   ASSERT_NE(again, 0u);
   EXPECT_EQ(c.reserve(again, 1).status, 0);
   EXPECT_EQ(c.program(again), 0);
   EXPECT_EQ(writes(), kProgram6To21);
   loader->close(third);
   EXPECT_EQ(writes(), kUnprogram6To21);  // closing a client releases its routes
}

// Every sequence of the hooks that hand the resources over keeps one holder: after each step a
// client opened then routes, and one opened before a withdrawal answers -52020.
TEST_F(RoutingRoadTest, HandOverSequencesKeepOneHolder)
{
   enum Step
   {
      kSuspendResume,
      kReset,
      kResetBelow12ThenUp,
   };
   const Step steps[] = {kSuspendResume, kSuspendResume, kReset, kSuspendResume,
                         kResetBelow12ThenUp, kReset};
   for (const Step step : steps)
   {
      SCOPED_TRACE(static_cast<int>(step));
      qvsim::SessionId fresh = 0;
      ASSERT_EQ(loader->open(device, &fresh), 0);
      RoutingClient client(*loader, fresh);
      const uint32_t route = client.route(1, 6, 21);
      ASSERT_NE(route, 0u);
      ASSERT_EQ(client.reserve(route, 1).status, 0);
      ASSERT_EQ(client.program(route), 0);
      writes();
      auto resetTo = [](RoutingClient& by, uint32_t level)
      {
         calls::dravk_reset_In in{};
         in.targetLevel = level;
         return by.call<calls::dravk_reset_In, calls::dravk_reset_Out>(calls::kCode_dravk_reset,
                                                                        in)
             .status;
      };
      switch (step)
      {
         case kSuspendResume:
            loader->suspend(device);
            loader->resume(device);
            EXPECT_EQ(client.program(route), kNoRoutingResources);
            break;
         case kReset:
            EXPECT_EQ(resetTo(client, 15), 0);
            break;
         case kResetBelow12ThenUp:
         {
            EXPECT_EQ(resetTo(client, 11), -52010);
            EXPECT_EQ(writes(), joined({kUnprogram6To21, kOverridesDown, kOverridesUp}));
            // A client opened below level 12 has no routing session; it brings the board up.
            qvsim::SessionId low = 0;
            ASSERT_EQ(loader->open(device, &low), 0);
            RoutingClient lowClient(*loader, low);
            EXPECT_EQ(lowClient.calculate(1, {{6}}, {21}, 1).status, -52010);
            EXPECT_EQ(resetTo(lowClient, 15), 0);
            EXPECT_EQ(lowClient.calculate(1, {{6}}, {21}, 1).status, kSessionInvalid);
            EXPECT_EQ(writes(), joined({kOverridesDown, kOverridesUp}));
            loader->close(low);
            break;
         }
      }
      if (step == kSuspendResume)
      {
         EXPECT_EQ(writes(), kUnprogram6To21);
      }
      else if (step == kReset)
      {
         EXPECT_EQ(writes(), joined({kUnprogram6To21, kOverridesDown, kOverridesUp}));
      }
      loader->close(fresh);
      EXPECT_EQ(writes(), std::vector<TriggerWrite>{});

      qvsim::SessionId next = 0;
      ASSERT_EQ(loader->open(device, &next), 0);
      RoutingClient after(*loader, next);
      const uint32_t routed = after.route(1, 6, 21);
      EXPECT_NE(routed, 0u);
      EXPECT_EQ(after.reserve(routed, 1).status, 0);
      loader->close(next);
   }
   // The fixture's own sessions were opened before the resets.
   loader->close(second);
   second = 0;
}

TEST_F(RoutingRoadTest, RemovingTheBoardResetsTheMuxesOfProgrammedRoutes)
{
   ASSERT_EQ(loader->createNotifier(second, 0x66, 91, kRoutingNotifier), 0);
   qvsim::clearSocketMessages();
   const uint32_t route = b->route(8, 6, 21);
   ASSERT_EQ(b->reserve(route, 1).status, 0);
   ASSERT_EQ(b->program(route), 0);
   writes();
   loader->remove(device);
   EXPECT_EQ(writes(), joined({kUnprogram6To21, kOverridesDown}));
   // Demoted before the objects went: one notification, then the notifier's closing message.
   const auto messages = qvsim::socketMessages(91);
   ASSERT_EQ(messages.size(), 2u);
   EXPECT_EQ(messages[0].type, 1u);
   EXPECT_EQ(messages[1].type, 2u);
}

}  // namespace
