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

// The same for each mutex of a reset, level by level: a reset to N from a board at N - 1 with
// each of its mutexes that a reset to N - 1 does not create failing in turn (and the few before
// them, which a reset may create after its set-up). The mutexes are counted around the reset
// alone (a session's open creates its own), and every run starts from a board at N - 1, so
// that the count holds whatever the run before left: a run whose failure stopped the board
// there leaves it ready for the next one, any other is brought back by a clean reset to N - 1. A mutex costs one or two bring-ups to its own level, not two or three
// whole bring-ups. After each run sessions open and the reset answered clearly; after each
// level a clean reset reaches it, and at the end the board is at 15.
TEST_F(FaultSweepTest, AMutexFailingInAResetLeavesABoardThatResetsBackTo15)
{
   constexpr uint64_t kOverlap = 2;
   Road road;
   ASSERT_EQ(road.load(), 0);
   ASSERT_EQ(road.add(), 0);
   qvsim::SessionId session = 0;
   // A reset to `level` from a new session, with the mutex `failing` failing (0: none); answers
   // the reset's reply and, through *created, the mutexes it created.
   const auto resetTo = [&](uint32_t level, uint64_t failing, uint64_t* created = nullptr)
   {
      if (session != 0)
      {
         road.loader->close(session);
      }
      session = 0;
      EXPECT_EQ(road.loader->open(road.device, &session), 0) << "sessions are refused";
      faults::failNth("createMutex", failing == 0 ? UINT64_MAX : failing);
      const uint64_t before = faults::calls("createMutex");
      const Reply reply = reset(*road.loader, session, level);
      if (created != nullptr)
      {
         *created = faults::calls("createMutex") - before;
      }
      if (failing != 0)
      {
         EXPECT_EQ(faults::failures("createMutex"), 1u) << "the mutex was not met";
      }
      faults::clearAll();
      road.loader->close(session);
      session = 0;
      EXPECT_EQ(road.loader->open(road.device, &session), 0) << "sessions are refused";
      return reply;
   };
   uint64_t runs = 0;
   for (uint32_t level = 1; level <= kFullySetUp; ++level)
   {
      const uint32_t below = level - 1;
      uint64_t mutexesBelow = 0;
      uint64_t mutexes = 0;
      resetTo(below, 0);
      resetTo(level, 0, &mutexes);
      resetTo(below, 0);
      resetTo(below, 0, &mutexesBelow);
      ASSERT_FALSE(HasFailure());
      const uint64_t first = mutexesBelow > kOverlap ? mutexesBelow - kOverlap + 1 : 1;
      for (uint64_t n = first; n <= mutexes; ++n, ++runs)
      {
         SCOPED_TRACE("reset to " + std::to_string(level) + ", mutex " + std::to_string(n));
         EXPECT_TRUE(answersClearly(resetTo(level, n)));
         ASSERT_FALSE(HasFailure());
         const uint32_t reached = setupLevel(*road.loader, session);
         EXPECT_LE(reached, level);
         if (reached != below)
         {
            resetTo(below, 0);
         }
      }
      const Reply clean = resetTo(level, 0);
      EXPECT_EQ(clean.status, level == kFullySetUp ? 0 : kSetupLevelReached) << level;
      EXPECT_EQ(setupLevel(*road.loader, session), level);
   }
   RecordProperty("runs", static_cast<int>(runs));
   EXPECT_GT(runs, 2u) << "too few mutexes met";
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
