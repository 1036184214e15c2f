// The board helper's set-up task list: levels, targets, failures and teardown.

#include <string>
#include <vector>

#include <qvsim/faults.h>
#include <qvsim/heap.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <pelmok/ARMDispatcher.h>
#include <qvbral/protons/memory/memory.h>
#include <qv5917_driver/utilities/SetupTaskWrapper.h>

#include <qv5917_driver/QuelvarServices.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

using qv5917_driver::QuelvarHelper;

TEST_F(HelperTest, SetUpStopsAtTheTargetWithTasksUpToIt)
{
   struct Case
   {
      uint32_t target;
      uint32_t reached;
      int64_t code;
   };
   const Case cases[] = {
       {1, 1, kSetupLevelReached}, {2, 2, kSetupLevelReached},   {3, 3, kSetupLevelReached},
       {8, 8, kSetupLevelReached}, {14, 14, kSetupLevelReached}, {15, 15, 0},
   };
   for (const Case& c : cases)
   {
      auto helper = makeHelper(c.target);
      EXPECT_EQ(tracker_.getCurrentSetupLevel(), static_cast<int32_t>(c.reached)) << c.target;
      EXPECT_EQ(tracker_.getStatus().getCode(), c.code) << c.target;
      EXPECT_EQ(taskMask(*helper), levelsUpTo(c.reached > 14 ? 14 : c.reached)) << c.target;
   }
}

TEST_F(HelperTest, TargetZeroCreatesNoTask)
{
   auto helper = makeHelper(0);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 0);
   EXPECT_EQ(tracker_.getStatus().getCode(), kSetupLevelReached);
   EXPECT_EQ(taskMask(*helper), 0u);
}

// A failure at level k (here: the allocation of the level's task) leaves levels 1 to k-1 in
// place, the tracker at k-1 with the error, and every later level skipped.
TEST_F(HelperTest, AllocationFailureAtALevelStopsSetUpBelowIt)
{
   for (uint32_t level : {1u, 2u, 3u, 5u, 8u, 9u, 12u, 14u})
   {
      // The level's task is the first allocation after set-up to the level below (level 1
      // allocates nothing but its task object).
      uint64_t before = qvsim::heap::mallocCalls();
      makeHelper(level == 1 ? 1 : level - 1).reset();
      const uint64_t allocations = qvsim::heap::mallocCalls() - before;
      {
         qvsim::faults::ScopedFault fault("malloc", level == 1 ? allocations : allocations + 1);
         auto helper = makeHelper(15);
         EXPECT_EQ(tracker_.getCurrentSetupLevel(), static_cast<int32_t>(level - 1)) << level;
         EXPECT_EQ(tracker_.getStatus().getCode(), kMemoryFull) << level;
         EXPECT_EQ(taskMask(*helper), levelsUpTo(level - 1)) << level;
         EXPECT_EQ(qvsim::faults::failures("malloc"), 1u) << level;
      }
   }
}

TEST_F(HelperTest, ForeignSubsystemIdFailsLevelTwo)
{
   // 0x7A90 is a neighbour of the board's IDs, not one of them.
   SimulatedBoard foreign(0x7A90);
   auto helper = makeHelper(15, foreign.device.get());
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 1);
   EXPECT_EQ(tracker_.getStatus().getCode(), kInvalidSubsystem);
   EXPECT_EQ(taskMask(*helper), levelsUpTo(1));
   helper.reset();
}

// A task that fails after its object was allocated is torn down and freed at once (the
// leak check of the fixture sees the object go); the level below stays.
TEST_F(HelperTest, TaskFailingHalfWayIsFreedAtOnce)
{
   // The level-5 task creates a mutex after its object was allocated.
   const uint64_t live = qvsim::heap::liveCount();
   const uint64_t before = qvsim::faults::calls("createMutex");
   auto lower = makeHelper(4);
   const uint64_t mutexes = qvsim::faults::calls("createMutex") - before;
   const uint64_t liveAtLevel4 = qvsim::heap::liveCount() - live;
   lower.reset();
   qvsim::faults::ScopedFault fault("createMutex", mutexes + 1);
   auto helper = makeHelper(15);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 4);
   EXPECT_EQ(tracker_.getStatus().getCode(), kMemoryFull);
   EXPECT_EQ(taskMask(*helper), levelsUpTo(4));
   EXPECT_EQ(qvsim::faults::failures("createMutex"), 1u);
   // Only what levels 1 to 4 and the helper's own lists hold is left.
   EXPECT_EQ(qvsim::heap::liveCount() - live, liveAtLevel4);
}

// An undo action of a session, recording what it saw when it ran.
class SessionCleanup : public dravk::CleanupOperationInterface
{
public:
   SessionCleanup(std::vector<std::string>& log, std::string name, QuelvarHelper& helper,
                  int64_t code = 0)
       : log_(log), name_(std::move(name)), helper_(helper), code_(code)
   {
   }
   void cleanup(tStatus& status) override
   {
      bool all = true;
      for (uint32_t level = 1; level <= 14; ++level)
      {
         all = all && helper_.hasTask(level);
      }
      // The dispatchers' block is still allocated: no task has been torn down yet.
      const bool dispatchersLive =
          qvsim::heap::isLive(reinterpret_cast<const char*>(helper_.service<pelmok::ARMDispatcher>()) -
                              nQVBRAL200_kAllocationHeaderSize);
      log_.push_back(name_ + (all && dispatchersLive ? " with every task" : " too late"));
      if (code_ != 0)
      {
         QV_SET_STATUS(status, code_);
      }
   }

private:
   std::vector<std::string>& log_;
   std::string name_;
   QuelvarHelper& helper_;
   int64_t code_;
};

TEST_F(HelperTest, DestructionCleansUpEverySessionBeforeAnyTaskGoes)
{
   std::vector<std::string> log;
   auto helper = makeHelper(15);
   SessionCleanup first(log, "first", *helper, -52006);
   SessionCleanup second(log, "second", *helper);
   tStatus status;
   helper->getCleanupOperationComposite().add(&first, status);
   helper->getCleanupOperationComposite().add(&second, status);
   ASSERT_TRUE(status.isSuccess());
   const void* dispatchers =
       reinterpret_cast<const char*>(helper->service<pelmok::ARMDispatcher>()) - nQVBRAL200_kAllocationHeaderSize;
   helper.reset();
   // Most recently opened first; a failing cleanup does not stop the teardown.
   EXPECT_EQ(log, (std::vector<std::string>{"second with every task", "first with every task"}));
   EXPECT_FALSE(qvsim::heap::isLive(dispatchers));
}

// ---- the task slot ----

struct FakeTask
{
   static inline int constructed = 0;
   static inline int tornDown = 0;
   static inline int destroyed = 0;
   static void resetCounts() { constructed = tornDown = destroyed = 0; }

   FakeTask(int64_t code, tStatus& status)
   {
      ++constructed;
      if (code != 0)
      {
         QV_SET_STATUS(status, code);
      }
   }
   ~FakeTask() { ++destroyed; }
   void teardown() { ++tornDown; }
};

struct PlainTask
{
   static inline int destroyed = 0;
   explicit PlainTask(tStatus&) {}
   ~PlainTask() { ++destroyed; }
};

class SetupTaskWrapperTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      FakeTask::resetCounts();
   }
};

TEST_F(SetupTaskWrapperTest, FailingTaskIsTornDownAndFreedAtOnce)
{
   qv5917_driver::SetupTaskWrapper<FakeTask> slot;
   tStatus status;
   slot.create(status, int64_t{-1074117884});
   EXPECT_EQ(status.getCode(), -1074117884);
   EXPECT_FALSE(slot.isSet());
   EXPECT_EQ(FakeTask::constructed, 1);
   EXPECT_EQ(FakeTask::tornDown, 1);
   EXPECT_EQ(FakeTask::destroyed, 1);
   // On the fatal status the next create allocates nothing.
   const uint64_t allocations = qvsim::heap::mallocCalls();
   slot.create(status, int64_t{0});
   EXPECT_EQ(qvsim::heap::mallocCalls(), allocations);
   EXPECT_EQ(FakeTask::constructed, 1);
}

TEST_F(SetupTaskWrapperTest, DestroyTearsDownOnceAndTaskWithoutTeardownIsFreed)
{
   {
      qv5917_driver::SetupTaskWrapper<FakeTask> slot;
      tStatus status;
      slot.create(status, int64_t{0});
      ASSERT_TRUE(slot.isSet());
      EXPECT_EQ(FakeTask::tornDown, 0);
      slot.destroy();
      slot.destroy();
      EXPECT_EQ(FakeTask::tornDown, 1);
      EXPECT_EQ(FakeTask::destroyed, 1);
   }
   PlainTask::destroyed = 0;
   {
      qv5917_driver::SetupTaskWrapper<PlainTask> slot;
      tStatus status;
      slot.create(status);
      EXPECT_TRUE(slot.isSet());
   }
   EXPECT_EQ(PlainTask::destroyed, 1);
   // An allocation failure is a task failure with -52000.
   qv5917_driver::SetupTaskWrapper<FakeTask> slot;
   tStatus status;
   qvsim::faults::ScopedFault fault("malloc", 1);
   slot.create(status, int64_t{0});
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_FALSE(slot.isSet());
}

TEST_F(SetupTaskWrapperTest, ReachingAnEmptySlotHalts)
{
   qv5917_driver::SetupTaskWrapper<FakeTask> slot;
   std::string output;
   EXPECT_TRUE(qvtest::haltsOnce([&] { slot->teardown(); }, &output));
   EXPECT_NE(output.find("ASSERT(ptr != nullptr)"), std::string::npos) << output;
   EXPECT_NE(output.find("SetupTaskWrapper.h"), std::string::npos) << output;
}

}  // namespace
}  // namespace bringup
