// The routing resources, the route database and the manager on their own: the route-ID counter
// past its wrap, the counts and writes that a programming failing part-way puts back, and the
// hand-over sequences of the manager with its sessions.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <qv5917_driver/routing/BoardRoutingResources.h>
#include <qv5917_driver/routing/RoutingResourcesFactory.h>
#include <qvark/RoutingSession.h>
#include <qvark/routing-resources/RouteDatabase.h>
#include <qvark/routing-resources/RoutingResourcesManager.h>
#include <qvtest.h>

namespace
{

using nQVBRALS100::tStatus;

constexpr int64_t kInvalidParameter = -52005;
constexpr int64_t kNoRoutingResources = -52020;
constexpr int64_t kWriteFailed = -52006;

class CountingDatabase : public qvark::RouteDatabase
{
public:
   void setNextId(uint32_t id) { nextId = id; }
};

class RouteDatabaseTest : public qvtest::KernelHeapTest
{
};

TEST_F(RouteDatabaseTest, IdsAfterTheWrapSkipZeroAndIdsInUse)
{
   qvark::TerminalDef def{};
   def.id = 1;
   qvark::Terminal terminal{};
   terminal.def = &def;
   qvark::Route route{};
   route.start = &terminal;
   route.state = qvark::kRouteStateCalculated;

   CountingDatabase db;
   tStatus status;
   db.setNextId(0xFFFFFFFE);
   std::vector<uint32_t> ids;
   for (int i = 0; i < 4; ++i)
   {
      ids.push_back(db.add(route, status));
   }
   EXPECT_EQ(ids, (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF, 1, 2}));
   // From the last value up, past the top: 0 is never handed out, and IDs in use are skipped.
   db.setNextId(0xFFFFFFFF);
   EXPECT_EQ(db.add(route, status), 3u);
   db.remove(1);
   db.setNextId(0);
   EXPECT_EQ(db.add(route, status), 1u);
   EXPECT_EQ(db.add(route, status), 4u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(db.find(0), nullptr);
}

// A programmer whose n-th setting fails (counting from 1; 0: none fails).
class FailingProgrammer : public qvark::RouteProgrammerInterface
{
public:
   void begin(tStatus&) override { ++begins; }
   void applySetting(uint32_t subtopography, uint32_t type, uint32_t value,
                     tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      ++settings;
      written.push_back({subtopography, type, value});
      if (settings == failAt)
      {
         QV_SET_STATUS(status, kWriteFailed);
      }
   }
   void end(tStatus&) override { ++ends; }

   uint32_t failAt = 0;
   uint32_t settings = 0;
   // Every setting tried, the failing one included: subtopography, type, value.
   std::vector<std::array<uint32_t, 3>> written;
   uint32_t begins = 0;
   uint32_t ends = 0;
};

class BoardResourcesTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      KernelHeapTest::SetUp();
      tStatus status;
      resources = std::make_unique<QuelvarTopography::RoutingResources>(
          &programmer, &qv5917_driver::RoutingResourcesFactory::reallocate, status);
      ASSERT_EQ(status.getCode(), 0);
   }
   void TearDown() override
   {
      resources.reset();
      KernelHeapTest::TearDown();
   }

   uint32_t calculate(uint32_t from, uint32_t to)
   {
      const qvark::RouteCalculationSeedBase seed{from, 0, 0, {0, 0, 0}};
      qvark::RoutePossibilityBase* possibilities = nullptr;
      uint32_t capacity = 0;
      uint32_t count = 0;
      tStatus status;
      resources->calculateRoute(1, &seed, 1, &to, 1, 0, possibilities, capacity, count, status);
      const uint32_t id = status.isNotFatal() && count == 1 ? possibilities[0].routeId : 0;
      qv5917_driver::RoutingResourcesFactory::reallocate(possibilities, 0, nullptr);
      return id;
   }

   uint32_t reserved(uint32_t from, uint32_t to)
   {
      const uint32_t route = calculate(from, to);
      qvark::RouteConflict* conflicts = nullptr;
      uint32_t conflictCount = 0;
      tStatus status;
      resources->reserveRoute(route, conflicts, conflictCount, status);
      EXPECT_NE(route, 0u);
      EXPECT_EQ(status.getCode(), 0);
      return route;
   }

   // Programs the reserved route with its n-th setting failing; the settings written after the
   // failing one.
   std::vector<std::array<uint32_t, 3>> failingProgramming(uint32_t route, uint32_t failAt)
   {
      programmer = FailingProgrammer{};
      programmer.failAt = failAt;
      tStatus status;
      resources->programRoute(route, status);
      EXPECT_EQ(status.getCode(), kWriteFailed);
      EXPECT_EQ(resources->getRouteState(route), qvark::kRouteStateReserved);
      EXPECT_GE(programmer.written.size(), failAt);
      return {programmer.written.begin() + std::min<size_t>(failAt, programmer.written.size()),
              programmer.written.end()};
   }

   // Programs the route (`settings` written), then unprograms it; what unprogramming wrote.
   std::vector<std::array<uint32_t, 3>> programmedThenUnprogrammed(uint32_t route,
                                                                   uint32_t settings)
   {
      programmer = FailingProgrammer{};
      tStatus status;
      resources->programRoute(route, status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(programmer.settings, settings);
      EXPECT_EQ(resources->getRouteState(route), qvark::kRouteStateProgrammed);
      programmer.written.clear();
      resources->unprogramRoute(route);
      EXPECT_EQ(resources->getRouteState(route), qvark::kRouteStateReserved);
      EXPECT_FALSE(programmer.written.empty());
      return programmer.written;
   }

   FailingProgrammer programmer;
   std::unique_ptr<QuelvarTopography::RoutingResources> resources;
};

// 6-16-21: four settings into 16, three into 21. A failure in the second edge leaves the route
// reserved with nothing counted and puts back what it wrote, in the writes unprogramming the
// whole route makes (21, then 16); programming it again writes both edges.
TEST_F(BoardResourcesTest, AWriteFailingPartWayRollsTheCountsAndTheWritesBack)
{
   const uint32_t route = reserved(6, 21);
   const std::vector<std::array<uint32_t, 3>> rolledBack = failingProgramming(route, 6);
   EXPECT_EQ(programmer.begins, 2u) << "the programming's transaction, then the roll-back's";
   EXPECT_EQ(programmer.ends, 2u);
   EXPECT_EQ(rolledBack, programmedThenUnprogrammed(route, 7));
}

// An edge that another programmed route counts is neither written again nor reset when a later
// route through it fails: with 6-16-21 programmed, 6-16-10 fails in its first write (into 10),
// and only 10 is put back, as unprogramming 6-16-10 alone would.
TEST_F(BoardResourcesTest, AFailedProgrammingLeavesASharedEdgeAsItWas)
{
   const uint32_t first = reserved(6, 21);
   const uint32_t second = reserved(6, 10);
   tStatus status;
   resources->programRoute(first, status);
   ASSERT_EQ(status.getCode(), 0);
   const std::vector<std::array<uint32_t, 3>> rolledBack = failingProgramming(second, 1);
   EXPECT_EQ(rolledBack, programmedThenUnprogrammed(second, 3));
}
// Fake resources for the manager's sequences: only what the sessions call.
class NoRoutes : public qvark::RoutingResourcesInterface
{
public:
   const qvark::AllocHelper& getAllocHelper() override { return alloc; }
   const qvark::TopographyInfo& getTopInfo() override { return info; }
   void resetTerminal(uint32_t, uint32_t, tStatus&) override {}
   uint32_t calculateResetTerminal(uint64_t, uint32_t, uint32_t, tStatus&) override { return 0; }
   void resetAllTerminalsToDefault(tStatus&) override {}
   bool calculateRoute(uint64_t, const qvark::RouteCalculationSeedBase*, uint32_t,
                       const uint32_t*, uint32_t, uint32_t, qvark::RoutePossibilityBase*&,
                       uint32_t&, uint32_t&, tStatus&) override
   {
      return true;
   }
   void destroyRoute(uint32_t) override {}
   void reserveRoute(uint32_t, qvark::RouteConflict*&, uint32_t&, tStatus&) override {}
   void unreserveRoute(uint32_t) override {}
   void programRoute(uint32_t, tStatus&) override {}
   void unprogramRoute(uint32_t) override {}
   void getRouteTerminalPath(uint32_t, uint32_t*&, uint32_t&, tStatus&) override {}
   uint32_t getRouteState(uint32_t) override { return 0; }

   qvark::AllocHelper alloc{&qv5917_driver::RoutingResourcesFactory::reallocate, nullptr};
   qvark::TopographyInfo info{};
};

class ManagerTest : public qvtest::KernelHeapTest
{
protected:
   // -52020 when the session holds no resources, -52005 (a route it does not own) when it does.
   static int64_t probe(qvark::RoutingSession& session)
   {
      tStatus status;
      session.programRoute(77, status);
      return status.getCode();
   }
};

TEST_F(ManagerTest, EverySequenceOfHandOversKeepsOneHolder)
{
   tStatus status;
   NoRoutes resources;
   NoRoutes other;
   {
      qvark::RoutingResourcesManager manager(status);
      qvark::RoutingSession first(&manager, status);
      ASSERT_EQ(status.getCode(), 0);
      EXPECT_EQ(probe(first), kNoRoutingResources);

      manager.setRoutingResources(&resources);
      EXPECT_EQ(probe(first), kInvalidParameter);
      // A second hand-over of the same resources (a resume without a suspend) changes nothing.
      manager.setRoutingResources(&resources);
      EXPECT_EQ(probe(first), kInvalidParameter);
      EXPECT_EQ(manager.getRoutingResources(), &resources);

      manager.clearRoutingResources();
      manager.clearRoutingResources();
      EXPECT_EQ(manager.getRoutingResources(), nullptr);
      EXPECT_EQ(probe(first), kNoRoutingResources);
      // A demoted session does not receive resources handed over later.
      manager.setRoutingResources(&resources);
      EXPECT_EQ(probe(first), kNoRoutingResources);

      qvark::RoutingSession second(&manager, status);
      EXPECT_EQ(probe(second), kInvalidParameter);
      // Other resources: the held ones are withdrawn first (the second session is demoted).
      manager.setRoutingResources(&other);
      EXPECT_EQ(manager.getRoutingResources(), &other);
      EXPECT_EQ(probe(second), kNoRoutingResources);
      qvark::RoutingSession third(&manager, status);
      EXPECT_EQ(probe(third), kInvalidParameter);
      manager.clearRoutingResources();
   }
   EXPECT_EQ(status.getCode(), 0);
}

}  // namespace
