// Fault sweeps of the load and the add: every creating call of the stand-in kernel layer is
// failed in turn (the 1st, the 2nd, ... until a run meets no failure), and in a second sweep
// every call from the n-th on. The add's own bring-up runs on a board whose manufacturing data
// are corrupt, so that it stops at level 4 before the first download: the load, the add, the
// first levels in the add's context and what the add does after its set-up are swept at the cost
// of a short bring-up per run. The levels' tasks are swept level by level (level_sweep_test.cpp),
// the calls of a session at level 15 in session_sweep_test.cpp.
// Every run must end without a halt, every call must answer success or a clear error, the
// board must come back afterwards (the next add works; a later reset brings it as far as a
// clean add does), and after remove and unload no kernel-heap block and no kernel object may
// be left.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <flashimage/flash_image.h>
#include <qvsim/heap.h>

#include "sweep_road.h"

namespace sweep
{
namespace
{

// The load, the add and the bring-up: each step answers success or an error; an added board
// answers its level (15, or lower with the task's error).
void loadAndBringUp(Road& road, const std::string& label)
{
   const int32_t loaded = road.load();
   if (loaded != 0)
   {
      EXPECT_LT(loaded, 0) << label;
      EXPECT_FALSE(road.loader->loaded()) << label << ": a failed load left the driver loaded";
      return;
   }
   const int32_t added = road.add();
   if (added != 0)
   {
      EXPECT_LT(added, 0) << label;
      EXPECT_TRUE(road.loader->devices().empty()) << label << ": a failed add left a device";
   }
}

// A board whose add stops at level 4, before the first download.
qvsim::board::BoardConfig shortBringUp()
{
   qvsim::board::BoardConfig config;
   config.flashProfile = qvsim::FlashProfile::kCorruptManufacturing;
   return config;
}

// The level a clean load and add of that board reach.
uint32_t levelOfACleanAdd(const qvsim::board::BoardConfig& config)
{
   Road road(config);
   EXPECT_EQ(road.load(), 0);
   EXPECT_EQ(road.add(), 0);
   qvsim::SessionId session = 0;
   EXPECT_EQ(road.loader->open(road.device, &session), 0);
   const uint32_t level = setupLevel(*road.loader, session);
   road.loader->close(session);
   return level;
}

// The load's first allocation is the capability table's: a load without it fails (it used to
// succeed, and the add then halted looking up the board's row).
TEST_F(FaultSweepTest, TheLoadsFirstAllocationFailingFailsTheLoadAndTheNextLoadWorks)
{
   Road road;
   faults::failNth("malloc", 1);
   EXPECT_EQ(road.load(), qvsim::kStatusNoMemory);
   EXPECT_FALSE(road.loader->loaded());
   faults::clearAll();
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_);
   ASSERT_EQ(road.load(), 0);
   ASSERT_EQ(road.add(), 0);
   qvsim::SessionId session = 0;
   ASSERT_EQ(road.loader->open(road.device, &session), 0);
   EXPECT_EQ(setupLevel(*road.loader, session), kFullySetUp);
   road.loader->close(session);
}

// One mutex that cannot be created while the board's helper is built (at the add, or at a
// reset) used to leave a helper whose cleanup list had no mutex: every session was refused, so
// the board could not even be reset. Each mutex of the add and of a reset fails in turn.
TEST_F(FaultSweepTest, AMutexFailingInTheAddOrAResetLeavesABoardThatResetsBackTo15)
{
   for (const bool inReset : {false, true})
   {
      for (uint64_t n = 1;; ++n)
      {
         SCOPED_TRACE(std::string(inReset ? "reset" : "add") + ", mutex " + std::to_string(n));
         Road road;
         ASSERT_EQ(road.load(), 0);
         qvsim::SessionId session = 0;
         bool added = true;
         if (inReset)
         {
            ASSERT_EQ(road.add(), 0);
            ASSERT_EQ(road.loader->open(road.device, &session), 0);
            faults::failNth("createMutex", n);
            reset(*road.loader, session, kFullySetUp);
            road.loader->close(session);
         }
         else
         {
            faults::failNth("createMutex", n);
            added = road.add() == 0;
         }
         const bool hit = faults::failures("createMutex") != 0;
         faults::clearAll();
         if (!added)
         {
            ASSERT_EQ(road.add(), 0) << "the next add";
         }
         ASSERT_EQ(road.loader->open(road.device, &session), 0) << "sessions are refused";
         if (setupLevel(*road.loader, session) != kFullySetUp)
         {
            EXPECT_EQ(reset(*road.loader, session, kFullySetUp).status, 0);
            road.loader->close(session);
            ASSERT_EQ(road.loader->open(road.device, &session), 0);
         }
         EXPECT_EQ(setupLevel(*road.loader, session), kFullySetUp);
         road.loader->close(session);
         if (!hit)
         {
            EXPECT_GT(n, 2u) << "too few mutexes met";
            break;
         }
      }
   }
}

TEST_F(FaultSweepTest, LoadAndAddFailingEachCallInTurn)
{
   topLevel_ = levelOfACleanAdd(shortBringUp());
   ASSERT_LT(topLevel_, 4u);
   const uint64_t runs = sweep(&loadAndBringUp, Mode::OneCall, nullptr, shortBringUp());
   EXPECT_GT(runs, 10u) << "the sweep met too few creating calls";
}

TEST_F(FaultSweepTest, LoadAndAddFailingEveryCallFromTheNth)
{
   topLevel_ = levelOfACleanAdd(shortBringUp());
   sweep(&loadAndBringUp, Mode::EveryCallFrom, nullptr, shortBringUp());
}

}  // namespace
}  // namespace sweep
