// DPCs (run once per schedule while pending, serialised, DPC context) and named threads.
#include <qvoxm/dpc.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "kal_fixture.h"

namespace
{

// Runs DPC routines and one named thread, and checks how often, in which order and in which
// context they ran. A routine receives only its context pointer, so it reaches the fixture's probe
// through a global that SetUp points at it. The counters and flags are atomic because the test
// polls and sets them while a routine runs; the plain fields are written before scheduling or read
// once the run is over.
struct Probe
{
   std::atomic<int> runs{0};
   std::atomic<int> concurrent{0};
   std::atomic<int> maxConcurrent{0};
   std::atomic<bool> wrongContext{false};
   std::atomic<bool> release{true};
   void* lastContext = nullptr;
   nQVOXM_tDPC self = nullptr;
};

// Points into the current fixture, so every scheduled routine has to finish before its test ends.
Probe* gProbe = nullptr;

void probeRoutine(void* context)
{
   Probe& p = *gProbe;
   int now = ++p.concurrent;
   int seen = p.maxConcurrent;
   // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends once
   // the stored value is at least `now`.
   while (now > seen && !p.maxConcurrent.compare_exchange_weak(seen, now))
   {
   }
   p.wrongContext = p.wrongContext || qvsim::currentContext() != qvsim::ExecutionContext::Dpc;
   // Holds the routine, and with it the DPC thread, until the test opens the gate.
   while (!p.release)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   p.lastContext = context;
   ++p.runs;
   --p.concurrent;
}

void selfDestroyingRoutine(void*)
{
   ++gProbe->runs;
   nQVOXM100_destroyDPC(gProbe->self);
}

class DpcTest : public KalTest
{
protected:
   void SetUp() override
   {
      KalTest::SetUp();
      gProbe = &probe;
   }
   Probe probe;
   int a = 0, b = 0;
};

TEST_F(DpcTest, SchedulingWhilePendingRunsOnceAndWhileRunningRunsAgain)
{
   nQVOXM_tDPC first = nQVOXM100_createDPC(probeRoutine);
   nQVOXM_tDPC second = nQVOXM100_createDPC(probeRoutine);
   ASSERT_TRUE(first != nullptr && second != nullptr);

   // Hold the DPC thread in `second`, so `first` stays pending while it is scheduled thrice.
   probe.release = false;
   nQVOXM100_scheduleDPC(second, &b);
   // `second` must have left the pending state before it is scheduled again, or the two requests
   // would merge into one run.
   while (probe.concurrent == 0)
   {
      std::this_thread::yield();
   }
   nQVOXM100_scheduleDPC(first, &a);
   nQVOXM100_scheduleDPC(first, &a);
   nQVOXM100_scheduleDPC(second, &b);  // while running: one more run
   probe.release = true;
   ASSERT_TRUE(qvsim::waitForDpcsIdle());
   // Two runs of `second` and one of `first`, whose two requests merged while it was pending.
   EXPECT_EQ(probe.runs, 3);
   EXPECT_EQ(probe.maxConcurrent, 1) << "DPCs run one at a time";
   EXPECT_FALSE(probe.wrongContext);

   nQVOXM100_destroyDPC(first);
   nQVOXM100_destroyDPC(second);
   nQVOXM100_destroyDPC(nullptr);
}

TEST_F(DpcTest, DestroyLetsAPendingRunFinishAndWorksFromTheRoutineItself)
{
   nQVOXM_tDPC dpc = nQVOXM100_createDPC(probeRoutine);
   ASSERT_NE(dpc, nullptr);
   nQVOXM100_scheduleDPC(dpc, &a);
   nQVOXM100_destroyDPC(dpc);
   // Checked without waiting for idle: destroying returns only after the pending run is done.
   EXPECT_EQ(probe.runs, 1);
   EXPECT_EQ(probe.lastContext, &a);

   // The handle must be stored before scheduling, since the routine destroys whatever `self`
   // holds.
   probe.self = nQVOXM100_createDPC(selfDestroyingRoutine);
   ASSERT_NE(probe.self, nullptr);
   nQVOXM100_scheduleDPC(probe.self, nullptr);
   ASSERT_TRUE(qvsim::waitForDpcsIdle());
   EXPECT_EQ(probe.runs, 2);
   EXPECT_EQ(qvsim::liveKernelObjects().dpcs, 0u);
}

TEST_F(DpcTest, CreationFailuresAreInjectable)
{
   {
      qvsim::faults::ScopedFault fault("createDPC", 1);
      EXPECT_EQ(nQVOXM100_createDPC(probeRoutine), nullptr);
   }
   qvsim::faults::ScopedFault fault("createNamedThread", 1);
   nQVOXM_tThreadRecord record{};
   record.routine = [](void*) -> int32_t { return 0; };
   EXPECT_LT(nQVOXM250_createNamedThread(&record, "worker"), 0);
   EXPECT_EQ(record.handle, nullptr);
}

TEST_F(DpcTest, NamedThreadRunsItsRoutineAndIsJoined)
{
   struct Shared
   {
      std::mutex mutex;
      bool go = false;
      std::atomic<int> ran{0};
   } shared;
   nQVOXM_tThreadRecord record{};
   record.routine = [](void* argument) -> int32_t
   {
      auto* s = static_cast<Shared*>(argument);
      for (;;)
      {
         // The lock is taken afresh on each turn, so the test can get in to set `go`.
         std::lock_guard<std::mutex> lock(s->mutex);
         if (s->go)
         {
            break;
         }
      }
      ++s->ran;
      return 0;
   };
   record.argument = &shared;
   ASSERT_EQ(nQVOXM250_createNamedThread(&record, "qv5917_driver"), 0);
   EXPECT_NE(record.handle, nullptr);
   // The routine cannot return before `go` is set, so the thread is certain to be live here.
   EXPECT_EQ(qvsim::liveThreadNames(), std::vector<std::string>{"qv5917_driver"});
   {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.go = true;
   }
   // Joining also keeps `shared`, a local of this test, alive for as long as the thread uses it.
   EXPECT_EQ(nQVOXM200_joinThread(&record), 0);
   EXPECT_EQ(shared.ran, 1);
   EXPECT_TRUE(qvsim::liveThreadNames().empty());
}

}  // namespace
