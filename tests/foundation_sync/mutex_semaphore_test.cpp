// Recursive mutex, list nodes, waiter-list event and counting semaphore.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <qvbral/quarks/synchronization/synchronization.h>

#include "sync_fixture.h"

namespace
{

using nQVBRAL000::tMutex;
using nQVBRAL000::tSemaphore;
using nQVBRALS100::tStatus;

// Waits with this timeout end only by a signal or an interruption, so a lost wake-up shows as a
// hang in join() rather than as a failed check.
constexpr uint32_t kForever = nQVBRAL200_kSemWaitForever;

// Formats with %p so that the result can be searched for inside the halt messages, which print
// thread handles and node addresses.
std::string pointerText(const void* p)
{
   // A 64-bit address in the form 0x plus 16 digits needs 19 bytes with the terminator; snprintf
   // would cut off anything longer than the buffer.
   char text[32];
   std::snprintf(text, sizeof(text), "%p", p);
   return text;
}

class QvbralMutexTest : public SyncTest
{
};

TEST_F(QvbralMutexTest, OwnerTakesTheKernelMutexOncePerOutermostAcquire)
{
   tStatus status;
   tMutex mutex;
   mutex.create(status);
   ASSERT_TRUE(status.isSuccess());
   ASSERT_NE(mutex.mutex, nullptr);

   mutex.acquire();
   mutex.acquire();
   mutex.acquire();
   // Only the step from depth 0 to 1 reaches the kernel mutex. The two nested acquires just raise
   // count, giving 3 against a single kernel acquire.
   EXPECT_EQ(qvsim::kernelMutexAcquireCount(mutex.mutex), 1u);
   EXPECT_EQ(mutex.count, 3);
   EXPECT_EQ(mutex.mutexOwner, nQVOXM100_getThreadHandle());

   mutex.release();
   mutex.release();
   // Two releases bring count from 3 to 1. The owner must stay recorded until the last one, or the
   // final release would fail the ownership check.
   EXPECT_EQ(mutex.mutexOwner, nQVOXM100_getThreadHandle()) << "still held at depth 1";
   mutex.release();
   EXPECT_EQ(mutex.count, 0);
   EXPECT_EQ(mutex.mutexOwner, nullptr);

   // Free again: another thread gets it.
   std::thread other(
       [&]
       {
          // Blocks for good if the third release above did not give the kernel mutex back, so the
          // join below also checks that it did.
          mutex.acquire();
          mutex.release();
       });
   other.join();
   // The counter is cumulative: one outermost acquire by this thread plus one by the other.
   EXPECT_EQ(qvsim::kernelMutexAcquireCount(mutex.mutex), 2u);
   mutex.destroy();
   EXPECT_EQ(mutex.mutex, nullptr);
}

TEST_F(QvbralMutexTest, SecondThreadWaitsForTheOutermostRelease)
{
   tStatus status;
   tMutex mutex;
   mutex.create(status);
   mutex.acquire();
   mutex.acquire();
   // Atomic because this thread reads it while the other may be writing it.
   std::atomic<bool> entered{false};
   std::thread other(
       [&]
       {
          mutex.acquire();
          entered = true;
          mutex.release();
       });
   mutex.release();
   // Gives the other thread time to reach acquire(). If it is slow to start, entered is still
   // false, so the delay cannot make a correct mutex fail; it only makes a wrong early entry
   // likely to be seen.
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_FALSE(entered) << "entered while the owner still held depth 1";
   mutex.release();
   other.join();
   EXPECT_TRUE(entered);
   mutex.destroy();
}

TEST_F(QvbralMutexTest, CreationFailureAndFatalStatus)
{
   {
      qvsim::faults::ScopedFault fault("createMutex", 1);
      tStatus status;
      tMutex mutex;
      mutex.create(status);
      EXPECT_EQ(status.getCode(), -52000);
      EXPECT_EQ(mutex.mutex, nullptr);
      EXPECT_EQ(mutex.count, 0);
   }
   {
      // The block above has already gone through createMutex, so the call count has to restart
      // from zero for the check at the end of this block.
      qvsim::faults::clear("createMutex");
      tStatus status;
      // The status is fatal before create() runs. The call must keep this code and skip the kernel
      // layer, yet still reset the mutex fields.
      QV_SET_STATUS(status, -52005);
      tMutex mutex;
      mutex.mutex = reinterpret_cast<nQVOXM_tMutex>(0x1);  // must be cleared
      // The garbage pointer and the 7 make the checks below meaningful: null and 0 can then only
      // come from create() writing them.
      mutex.count = 7;
      mutex.create(status);
      EXPECT_EQ(status.getCode(), -52005);
      EXPECT_EQ(mutex.mutex, nullptr);
      EXPECT_EQ(mutex.count, 0);
      EXPECT_EQ(qvsim::faults::calls("createMutex"), 0u) << "kernel layer called on a fatal status";
   }
}

TEST_F(QvbralMutexTest, ReleaseByANonOwnerHaltsNamingBothThreads)
{
   tStatus status;
   tMutex mutex;
   mutex.create(status);
   mutex.acquire();
   // The handle depends on the calling thread, so the owner's must be taken here and the
   // releaser's inside the other thread.
   void* const owner = nQVOXM100_getThreadHandle();

   std::string output;
   void* releaser = nullptr;
   bool halted = false;
   std::thread other(
       [&]
       {
          releaser = nQVOXM100_getThreadHandle();
          halted = qvtest::haltsOnce([&] { mutex.release(); }, &output);
       });
   other.join();
   // halted, output and releaser are plain variables written by the other thread; reading them is
   // in order only because join() has returned.
   EXPECT_TRUE(halted) << output;
   EXPECT_NE(output.find("ASSERT(mutex->mutexOwner == nQVOXM100_getThreadHandle())"),
             std::string::npos)
       << output;
   EXPECT_NE(output.find("Non-Owner Thread trying to release. mutexOwner = " + pointerText(owner) +
                         ", threadReleasing = " + pointerText(releaser) + "\n"),
             std::string::npos)
       << output;
   EXPECT_EQ(mutex.count, 1) << "the failed release changed nothing";

   // Works because the rejected release left both the owner and depth 1 in place.
   mutex.release();
   mutex.destroy();
}

TEST_F(QvbralMutexTest, ListNodeChecks)
{
   nQVBRAL200_tListNode head;
   nQVBRAL200_tListNode a;
   nQVBRAL200_tListNode b;
   nQVBRAL200_listInitializeNode(&head);
   nQVBRAL200_listInitializeNode(&a);
   nQVBRAL200_listInitializeNode(&b);
   // An initialized node points to itself in both directions, which is what counts as not
   // attached. For a list head the same state means an empty list.
   EXPECT_FALSE(nQVBRAL200_listNodeIsAttached(&head));
   nQVBRAL200_listInsertTail(&head, &a);
   nQVBRAL200_listInsertTail(&head, &b);
   // Tail insertion keeps arrival order, so the links run head, a, b. The semaphore tests below
   // depend on this order for serving waiters.
   EXPECT_EQ(nQVBRAL200_listFirst(&head), &a);
   EXPECT_EQ(a.next, &b);

   std::string output;
   // A node can be in one list at a time. The second insert halts before changing any links, which
   // is why the detach below still finds a intact list.
   EXPECT_TRUE(qvtest::haltsOnce([&] { nQVBRAL200_listInsertTail(&head, &a); }, &output));
   EXPECT_NE(output.find("already attached to another list."), std::string::npos) << output;

   nQVBRAL200_listDetachNode(&a);
   // Detaching links the node back to itself, so it counts as unattached and a second detach can
   // be recognized.
   EXPECT_EQ(a.next, &a);
   EXPECT_EQ(nQVBRAL200_listFirst(&head), &b);
   EXPECT_TRUE(qvtest::haltsOnce([&] { nQVBRAL200_listDetachNode(&a); }, &output));
   EXPECT_NE(output.find("is being detached but it is not attached to any list!!"),
             std::string::npos)
       << output;

   a.next = &b;  // half-linked: corrupted
   // Here next points to b while prev still points to a itself. Valid nodes have both links to
   // themselves or neither, so even the plain attachment query halts.
   EXPECT_TRUE(qvtest::haltsOnce([&] { nQVBRAL200_listNodeIsAttached(&a); }, &output));
   EXPECT_NE(output.find("ASSERT(((node->next == node && node->prev == node) || (node->next != "
                         "node && node->prev != node)))"),
             std::string::npos)
       << output;
   EXPECT_NE(output.find("Node (" + pointerText(&a) + "; next: " + pointerText(&b) +
                         ", prev: " + pointerText(&a) + ") corrupted.\n"),
             std::string::npos)
       << output;
}

class QvbralSemaphoreTest : public SyncTest
{
};

TEST_F(QvbralSemaphoreTest, TryWaitsTakeTheCountThenTimeOut)
{
   tStatus status;
   tSemaphore sem(2, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_TRUE(sem.wait(0, false, status));
   EXPECT_TRUE(sem.wait(0, false, status));
   EXPECT_TRUE(status.isSuccess());
   // The two waits above took the count from 2 to 0. With a timeout of 0 the third cannot block,
   // so it fails at once with the time-out code.
   EXPECT_FALSE(sem.wait(0, false, status));
   EXPECT_EQ(status.getCode(), -52007);

   // A fatal record makes the wait do nothing, even with a unit available.
   sem.signal();
   // status still holds -52007 from the failed wait. The unit just signalled must stay, hence a
   // count of 1 afterwards.
   EXPECT_FALSE(sem.wait(0, false, status));
   EXPECT_EQ(sem.getSemEvent().count, 1);

   // The count grows without bound.
   sem.signal();
   sem.signal();
   // One unit left plus two signals gives 3, above the 2 given at construction: that argument is a
   // starting value, not a maximum.
   EXPECT_EQ(sem.getSemEvent().count, 3);
}

TEST_F(QvbralSemaphoreTest, WaitersAreServedInArrivalOrder)
{
   tStatus status;
   tSemaphore sem(0, status);
   std::mutex m;
   std::vector<int> woken;
   auto waiter = [&](int id)
   {
      // Each waiter has its own status, since the threads run at the same time and an error in a
      // shared record would also stop the other wait.
      tStatus s;
      const bool got = sem.wait(kForever, false, s);
      std::lock_guard<std::mutex> lock(m);
      // A failed wait is stored as a negative id, so comparing the vector checks the wake order
      // and the success of each wait together.
      woken.push_back(got && s.isSuccess() ? id : -id);
   };
   std::thread first(waiter, 1);
   // The second thread starts only once the first is blocked. Without this step the two could
   // queue in either order.
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   std::thread second(waiter, 2);
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(2));

   sem.signal();
   first.join();
   // Read without the lock: the first thread has been joined, and the second stays blocked until
   // the next signal.
   EXPECT_EQ(woken, std::vector<int>({1}));
   EXPECT_EQ(sem.getSemEvent().count, 0) << "the unit went straight to the waiter";
   EXPECT_EQ(qvsim::blockedEventWaiters(), 1);

   sem.signal();
   second.join();
   EXPECT_EQ(woken, std::vector<int>({1, 2}));
   EXPECT_EQ(sem.getSemEvent().count, 0);
}

TEST_F(QvbralSemaphoreTest, NonCountingSignalWakesEveryWaiterAndStaysSignalled)
{
   tStatus status;
   nQVBRAL200_tSemEvent event;
   // The false argument makes the event non-counting: it is either signalled or not, and a wait
   // that passes does not use the signal up.
   nQVBRAL200_createSemEvent(&event, false, 0, &status);
   ASSERT_TRUE(status.isSuccess());
   std::atomic<int> woken{0};
   std::vector<std::thread> waiters;
   for (int i = 0; i < 3; ++i)
   {
      waiters.emplace_back(
          [&]
          {
             tStatus s;
             if (nQVBRAL200_semEventWait(&event, kForever, false, &s) && s.isSuccess())
             {
                ++woken;
             }
          });
   }
   // All three must be queued before the signal. A late one would pass because the event stays
   // signalled, and would prove nothing about waking every waiter.
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(3));
   nQVBRAL200_signalEvent(&event);
   for (auto& t : waiters)
   {
      t.join();
   }
   EXPECT_EQ(woken, 3);
   EXPECT_EQ(event.count, 1);

   // Later waits pass at once and leave it signalled; a second signal changes nothing.
   EXPECT_TRUE(nQVBRAL200_semEventWait(&event, 0, false, &status));
   nQVBRAL200_signalEvent(&event);
   EXPECT_EQ(event.count, 1);
   EXPECT_TRUE(status.isSuccess());
   // All waiters have been joined by now, so no thread still refers to this local event.
   nQVBRAL200_destroySemEvent(&event);
}

TEST_F(QvbralSemaphoreTest, TimedWaitExpires)
{
   tStatus status;
   tSemaphore sem(0, status);
   {
      qvsim::VirtualClockScope clock(1000);
      EXPECT_FALSE(sem.wait(10, false, status));
      EXPECT_EQ(status.getCode(), -52007);
      // The clock starts at 1000 ns and 10 ms is 10000000 ns, so it must read exactly 10001000.
      EXPECT_EQ(qvsim::virtualTime(), 1000u + 10000000u) << "the wait took its 10 ms";

      // A warning in the caller's record gives way to the time-out.
      tStatus warned;
      // A warning is not fatal, so the wait still runs, unlike with the fatal record in the first
      // semaphore test.
      QV_SET_STATUS(warned, 240000);
      EXPECT_FALSE(sem.wait(10, true, warned));
      EXPECT_EQ(warned.getCode(), -52007);
   }
   // Real time: the same, and a unit that is there is taken without waiting.
   tStatus real;
   // Uses a fresh record because status is already fatal and would end the wait before any time
   // passed.
   EXPECT_FALSE(sem.wait(10, false, real));
   EXPECT_EQ(real.getCode(), -52007);
   sem.signal();
   tStatus again;
   EXPECT_TRUE(sem.wait(10, false, again));
   EXPECT_TRUE(again.isSuccess());
   EXPECT_EQ(sem.getSemEvent().count, 0);
}

TEST_F(QvbralSemaphoreTest, TimedWaitIsEndedBySignal)
{
   tStatus status;
   tSemaphore sem(0, status);
   bool got = false;
   tStatus waitStatus;
   std::thread waiter([&] { got = sem.wait(10000, false, waitStatus); });
   // Without this the signal could come first and be stored as a unit, and the wait would succeed
   // without ever having been woken.
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   sem.signal();
   waiter.join();
   EXPECT_TRUE(got);
   EXPECT_TRUE(waitStatus.isSuccess());
   EXPECT_EQ(sem.getSemEvent().count, 0);
}

// The time has run out, but a signal detaches the waiter before the time-out callback gets
// the spin lock: the signal wins.
TEST_F(QvbralSemaphoreTest, SignalBeatsTheTimeoutCallback)
{
   qvsim::VirtualClockScope clock;
   tStatus status;
   tSemaphore sem(0, status);
   // Runs the signal on the waiter's behalf at the one moment that matters, so the race has a
   // fixed outcome and needs no second thread.
   qvsim::setBeforeTimeoutCallbackHook([&] { sem.signal(); });
   EXPECT_TRUE(sem.wait(10, false, status));
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(sem.getSemEvent().count, 0) << "the unit was handed to the waiter";

   // The other order: the callback detaches first, and the late signal is kept as a unit.
   qvsim::setBeforeTimeoutCallbackHook(nullptr);
   // With the hook still set, this wait would be signalled as well. status can be reused because
   // the first wait succeeded.
   EXPECT_FALSE(sem.wait(10, false, status));
   EXPECT_EQ(status.getCode(), -52007);
   sem.signal();
   EXPECT_EQ(sem.getSemEvent().count, 1);
}

TEST_F(QvbralSemaphoreTest, InterruptedWaitsReport52025)
{
   tStatus status;
   tSemaphore sem(0, status);
   // Covers both kinds of blocking: without a limit, and with a 60 s limit that is far from over
   // when the interruption comes.
   for (uint32_t timeout : {kForever, 60000u})
   {
      SCOPED_TRACE(timeout);
      // Starts as true so that the later check proves the wait itself returned false.
      bool got = true;
      tStatus waitStatus;
      std::thread waiter([&] { got = sem.wait(timeout, true, waitStatus); });
      ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
      EXPECT_EQ(qvsim::interruptEventWaiters(), 1);
      waiter.join();
      EXPECT_FALSE(got);
      EXPECT_EQ(waitStatus.getCode(), -52025);
      // The interrupted waiter must have unlinked its node; a list head linked only to itself
      // means that nobody is queued.
      EXPECT_FALSE(nQVBRAL200_listNodeIsAttached(&sem.getSemEvent().waiterList));
   }
   // A non-interruptible wait ignores the interruption.
   tStatus waitStatus;
   std::thread waiter([&] { sem.wait(kForever, false, waitStatus); });
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   // Zero waiters were interrupted, so the thread is still blocked and needs the signal below
   // before it can be joined.
   EXPECT_EQ(qvsim::interruptEventWaiters(), 0);
   sem.signal();
   waiter.join();
   EXPECT_TRUE(waitStatus.isSuccess());
}

TEST_F(QvbralSemaphoreTest, ConstructionFailures)
{
   {
      qvsim::faults::ScopedFault fault("createSpinLock", 1);
      tStatus status;
      // Starts with a warning to show that construction goes ahead and that the creation error
      // then replaces it.
      QV_SET_STATUS(status, 240000);
      tSemaphore sem(1, status);
      EXPECT_EQ(status.getCode(), -52000);
      EXPECT_EQ(sem.getSemEvent().spinLock, nullptr);
   }
   {
      tStatus status;
      // The constructor taking a name reports -52002 even for a usable name, while a null name
      // halts before any status matters.
      tSemaphore sem("named", 1, status);
      EXPECT_EQ(status.getCode(), -52002);
   }
   std::string output;
   tStatus status;
   EXPECT_TRUE(qvtest::haltsOnce([&] { tSemaphore sem(nullptr, 1, status); }, &output));
   EXPECT_NE(output.find("ASSERT(name != NULL)"), std::string::npos) << output;
}

}  // namespace
