// The DMA interrupt waiters over the whole interrupt road of the simulated board: the
// channel's progress interrupt, the primary handler on the stand-in's interrupt thread, the
// DPC, the worker "qv5917_driver" and the waiter's semaphore; with time-out, cancel,
// invalidation, interruption, destruction and the refusals.
#include <qvsim/clock.h>
#include <qvsim/faults.h>
#include <qvsim/kal.h>
#include <qvsim/sync.h>

#include <future>
#include <thread>

#include <qv5917_driver/statusCodes.h>

#include "blocked_call.h"
#include "interrupts_fixture.h"

namespace interrupts_test
{
namespace
{

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr int64_t kCancelled = qv5917_driver::kStatusWaitCancelled;
constexpr int64_t kInvalidated = qv5917_driver::kStatusSessionInvalid;

class WaitersTest : public InterruptRoadTest
{
protected:
   WaitResult wait(FakeProgress& progress, uint32_t channel, uint64_t start, uint64_t count,
                   uint32_t timeout)
   {
      tStatus status;
      WaitResult result;
      result.timedOut = true;  // a refusal leaves it as it was
      waiters->waitUntilBytesTransferred(progress, channel, start, count, timeout,
                                         result.timedOut, status);
      result.code = status.getCode();
      return result;
   }

   // A wait on its own thread, once it sleeps on its semaphore.
   std::future<WaitResult> sleeper(FakeProgress& progress, uint32_t channel, uint64_t start,
                                   uint64_t count, uint32_t timeout = kForever)
   {
      return qvtest::asyncUntilBlocked(
          [=, this, &progress] { return wait(progress, channel, start, count, timeout); });
   }
};

TEST_F(WaitersTest, TheProgressInterruptWakesTheWaiter)
{
   for (bool msi : {false, true})
   {
      SCOPED_TRACE(msi ? "MSI" : "line");
      makeDriverSide(msi);
      FakeProgress progress(*board, 1);
      progress.setCount(1000);
      auto waiting = sleeper(progress, 1, 1000, 4096);
      EXPECT_EQ(progress.threshold(), 5096u);
      EXPECT_TRUE(progress.enabled());
      board->clearLog();
      progress.advance(4096);
      const WaitResult result = waiting.get();
      EXPECT_EQ(result.code, 0);
      EXPECT_FALSE(result.timedOut);
      EXPECT_FALSE(progress.enabled()) << "the interrupt is off once the waiter left";
      EXPECT_EQ(waiters->waiterCount(), 0u);
      // Line: the primary handler masks, the DPC re-arms; MSI: neither. The DPC queues the
      // waiter's wake before it re-arms, so the waiter may be back before the re-arm's write.
      EXPECT_TRUE(qvsim::waitForDpcsIdle());
      const std::vector<uint64_t> expected =
          msi ? std::vector<uint64_t>{} : std::vector<uint64_t>{0x40000000u, 0x80000000u};
      EXPECT_EQ(maskWrites(), expected);
      destroyDriverSide();
      TearDown();
      qvtest::KernelHeapTest::SetUp();
   }
}

// Waits that end without sleeping, or are refused before they touch the channel.
TEST_F(WaitersTest, WaitsThatNeedNoSleep)
{
   makeDriverSide();
   struct Case
   {
      const char* name;
      uint64_t count;  // the channel's count
      uint64_t start;
      uint64_t bytes;
      uint32_t timeout;
      int64_t code;
      bool timedOut;
      int thresholdWrites;
   };
   const Case cases[] = {
       {"reached already", 1500, 1000, 500, kForever, 0, false, 1},
       {"count below the start (wraps)", 10, 1000, 500, kForever, 0, false, 1},
       {"timeout 0, nothing moved", 0, 0, 16, 0, 0, true, 1},
       {"start + count overflows", 0, ~0ull - 5, 10, kForever, nQVBRALS100::kStatusInvalidParameter,
        true, 0},
   };
   for (const Case& c : cases)
   {
      FakeProgress progress(*board, 0);
      progress.setCount(c.count);
      const WaitResult result = wait(progress, 0, c.start, c.bytes, c.timeout);
      EXPECT_EQ(result.code, c.code) << c.name;
      EXPECT_EQ(result.timedOut, c.timedOut) << c.name;
      EXPECT_EQ(progress.thresholdWrites, c.thresholdWrites) << c.name;
      EXPECT_FALSE(progress.enabled()) << c.name;
      EXPECT_EQ(waiters->waiterCount(), 0u) << c.name;
   }
}

TEST_F(WaitersTest, ATimedWaitRunsOutOnTheVirtualClock)
{
   makeDriverSide();
   qvsim::VirtualClockScope clock;
   FakeProgress progress(*board, 0);
   const WaitResult result = wait(progress, 0, 0, 64, 5000);
   EXPECT_EQ(result.code, 0);
   EXPECT_TRUE(result.timedOut);
   EXPECT_GE(qvsim::virtualTime(), 5000000000ull);
}

TEST_F(WaitersTest, OtherThreadsEndTheWaitWithTheirStatus)
{
   makeDriverSide();
   FakeProgress progress0(*board, 0);
   FakeProgress progress2(*board, 2);

   auto cancelled = sleeper(progress0, 0, 0, 64);
   waiters->notify(0, static_cast<int32_t>(kCancelled));
   EXPECT_EQ(cancelled.get().code, kCancelled);

   auto first = sleeper(progress0, 0, 0, 64);
   auto second = sleeper(progress2, 2, 0, 64);
   waiters->notifyAll(static_cast<int32_t>(kInvalidated));
   EXPECT_EQ(first.get().code, kInvalidated);
   EXPECT_EQ(second.get().code, kInvalidated);
   waiters->notifyAll(static_cast<int32_t>(kInvalidated));  // nobody waits: nothing happens
   waiters->notify(1, static_cast<int32_t>(kCancelled));

   auto interrupted = sleeper(progress0, 0, 0, 64);
   EXPECT_EQ(qvsim::interruptEventWaiters(), 1);
   const WaitResult result = interrupted.get();
   EXPECT_EQ(result.code, nQVBRALS100::kStatusWaitInterrupted);
   EXPECT_FALSE(result.timedOut);
}

// An interrupt that comes before the bytes are all there does not end the wait; the count is
// read again and the wait goes on. A cancel after such a wake still ends it, while a cancel
// after the wake that brought the bytes does not spoil the success.
TEST_F(WaitersTest, AWakeEndsTheWaitOnlyWithTheBytes)
{
   makeDriverSide();
   FakeProgress progress(*board, 0);
   auto early = sleeper(progress, 0, 0, 100);
   progress.advance(50);
   // The count read after the early wake names the waiting thread, which must sleep again.
   std::promise<std::thread::id> reread;
   progress.onRead = [&] { reread.set_value(std::this_thread::get_id()); };
   progress.raise();
   std::future<std::thread::id> rereader = reread.get_future();
   const bool reached = rereader.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
   EXPECT_TRUE(reached) << "the early wake never reached the waiter";
   if (reached)
   {
      EXPECT_TRUE(qvsim::waitForThreadBlocked(rereader.get()))
          << "asleep again after the early wake";
   }
   EXPECT_EQ(early.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
   progress.advance(50);
   EXPECT_EQ(early.get().code, 0);

   struct Case
   {
      const char* name;
      bool bytesThere;
      int64_t code;
   };
   const Case cases[] = {{"bytes there: success", true, 0},
                         {"bytes missing: cancelled", false, kCancelled}};
   for (const Case& c : cases)
   {
      FakeProgress p(*board, 1);
      // While the waiter reads the count the first time: the interrupt's wake, then a cancel.
      p.onRead = [&]
      {
         waiters->notify(1, 0);
         waiters->notify(1, static_cast<int32_t>(kCancelled));
         if (c.bytesThere)
         {
            p.setCount(64);
         }
      };
      const WaitResult result = wait(p, 1, 0, 64, kForever);
      EXPECT_EQ(result.code, c.code) << c.name;
      EXPECT_FALSE(result.timedOut) << c.name;
   }
}

TEST_F(WaitersTest, ASecondWaiterOnAChannelIsRefusedAndLeavesTheFirstAlone)
{
   makeDriverSide();
   FakeProgress first(*board, 0);
   FakeProgress second(*board, 0);
   auto waiting = sleeper(first, 0, 0, 256);
   const WaitResult refused = wait(second, 0, 0, 16, kForever);
   EXPECT_EQ(refused.code, nQVBRALS100::kStatusInvalidParameter);
   EXPECT_EQ(second.thresholdWrites, 0);
   EXPECT_EQ(second.enables, 0);
   EXPECT_EQ(second.disables, 0);
   EXPECT_TRUE(first.enabled());
   EXPECT_EQ(waiters->waiterCount(), 1u);
   first.advance(256);
   EXPECT_EQ(waiting.get().code, 0);
}

TEST_F(WaitersTest, AStatusRecordThatCannotBeMadeFailsTheWaitBeforeItSleeps)
{
   makeDriverSide();
   FakeProgress progress(*board, 0);
   // The semaphore entry is the first allocation of the wait, the status record the second.
   qvsim::faults::failNth("malloc", 2);
   const WaitResult result = wait(progress, 0, 0, 64, kForever);
   qvsim::faults::clearAll();
   EXPECT_EQ(result.code, nQVBRALS100::kStatusMemoryFull);
   EXPECT_EQ(progress.thresholdWrites, 0);
   EXPECT_EQ(waiters->waiterCount(), 0u);
   // A cancel now finds nobody; the next wait works.
   waiters->notify(0, static_cast<int32_t>(kCancelled));
   progress.setCount(64);
   EXPECT_EQ(wait(progress, 0, 0, 64, kForever).code, 0);
}

// A reset or a removal closes the waits: the waiters there are woken with the status, and a
// wait that comes after (its call passed the IO gate before the suspension, but registers only
// now) is refused at once with the same status instead of sleeping through the reset's drain.
// Opened again, the waits work as before.
TEST_F(WaitersTest, OnceTheWaitsAreClosedALateWaiterIsRefusedAtOnce)
{
   makeDriverSide();
   FakeProgress progress(*board, 0);
   auto waiting = sleeper(progress, 0, 0, 64);
   waiters->closeWaits(static_cast<int32_t>(kInvalidated));
   EXPECT_EQ(waiting.get().code, kInvalidated);

   FakeProgress late(*board, 0);
   auto refused = std::async(std::launch::async, [&] { return wait(late, 0, 0, 64, kForever); });
   if (refused.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
   {
      ADD_FAILURE() << "a wait after the close sleeps";
      qvsim::interruptEventWaiters();
   }
   const WaitResult result = refused.get();
   EXPECT_EQ(result.code, kInvalidated);
   EXPECT_FALSE(result.timedOut);
   EXPECT_EQ(late.thresholdWrites, 0) << "the channel was not touched";
   EXPECT_EQ(late.enables, 0);
   EXPECT_EQ(waiters->waiterCount(), 0u);

   waiters->openWaits();
   auto again = sleeper(progress, 0, 0, 64);
   progress.advance(64);
   EXPECT_EQ(again.get().code, 0);
}

TEST_F(WaitersTest, DestructionWakesAWaiterThatThenLeaves)
{
   makeDriverSide();
   FakeProgress progress(*board, 2);
   auto waiting = sleeper(progress, 2, 0, 64);
   delete waiters;
   waiters = nullptr;
   EXPECT_EQ(waiting.get().code, nQVBRALS100::kStatusUnexpectedValue);
}

}  // namespace
}  // namespace interrupts_test
