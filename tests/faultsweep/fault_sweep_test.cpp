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
// the board could not even be reset. Each mutex of the add fails in turn on a board whose add
// stops before the first download (the levels after it create their mutexes in the same tasks
// as a reset does), and the next add or a reset brings the board as far as a clean add does.
TEST_F(FaultSweepTest, AMutexFailingInTheAddLeavesABoardThatResetsBack)
{
   topLevel_ = levelOfACleanAdd(shortBringUp());
   for (uint64_t n = 1;; ++n)
   {
      SCOPED_TRACE("add, mutex " + std::to_string(n));
      Road road(shortBringUp());
      ASSERT_EQ(road.load(), 0);
      faults::failNth("createMutex", n);
      const int32_t added = road.add();
      const bool hit = faults::failures("createMutex") != 0;
      faults::clearAll();
      if (added != 0)
      {
         EXPECT_LT(added, 0);
      }
      recover(road, "add, mutex " + std::to_string(n));
      if (!hit)
      {
         EXPECT_GT(n, 2u) << "too few mutexes met";
         break;
      }
   }
}

// The same for each mutex of a reset: those of a reset to N that a reset to N - 1 does not
// create fail in turn on resets to N, each run starting where the one before left the board
// (a reset creates the same mutexes from any level), so a mutex costs one bring-up to its own
// level. After each run sessions open; after each level a clean reset reaches it, and at the
// end the board resets back to 15.
TEST_F(FaultSweepTest, AMutexFailingInAResetLeavesABoardThatResetsBackTo15)
{
   Road road;
   ASSERT_EQ(road.load(), 0);
   ASSERT_EQ(road.add(), 0);
   qvsim::SessionId session = 0;
   const auto reopen = [&]
   {
      if (session != 0)
      {
         road.loader->close(session);
      }
      session = 0;
      return road.loader->open(road.device, &session);
   };
   ASSERT_EQ(reopen(), 0);
   uint64_t before = 0;  // the mutexes of a reset to the level below
   for (uint32_t level = 1; level <= kFullySetUp; ++level)
   {
      faults::failNth("createMutex", UINT64_MAX);
      reset(*road.loader, session, level);
      const uint64_t created = faults::calls("createMutex");
      faults::clearAll();
      for (uint64_t n = before + 1; n <= created; ++n)
      {
         SCOPED_TRACE("reset to " + std::to_string(level) + ", mutex " + std::to_string(n));
         ASSERT_EQ(reopen(), 0) << "sessions are refused";
         faults::failNth("createMutex", n);
         const Reply reply = reset(*road.loader, session, level);
         EXPECT_EQ(faults::failures("createMutex"), 1u);
         faults::clearAll();
         EXPECT_TRUE(answersClearly(reply));
         ASSERT_EQ(reopen(), 0) << "sessions are refused";
         EXPECT_LE(setupLevel(*road.loader, session), level);
      }
      ASSERT_EQ(reopen(), 0);
      const Reply clean = reset(*road.loader, session, level);
      EXPECT_EQ(clean.status, level == kFullySetUp ? 0 : kSetupLevelReached) << level;
      ASSERT_EQ(reopen(), 0);
      EXPECT_EQ(setupLevel(*road.loader, session), level);
      before = created;
   }
   EXPECT_GT(before, 2u) << "too few mutexes met";
   road.loader->close(session);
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
