// Device core: PnP state machine, IO admission against stop and suspend, sessions,
// asynchronous IO.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <qvbral/protons/driver/tAsyncIO.h>
#include <qvbral/protons/driver/tSecondaryInterruptHandler.h>
#include <qvsim/sync.h>

#include "framework_fixture.h"

namespace fwtest
{
namespace
{

using nQVBRAL000::tDeviceCore;

// The code for IO that is refused because the device is stopped, or because it is suspended and
// the caller does not wait.
constexpr int64_t kIOStopped = -52022;

// Runs the device core on a loose device, without a loader or a board. The configuration is shared
// by all tests, so it is reset both before and after each one.
class DeviceCoreTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      config() = DeviceConfig();
   }
   void TearDown() override
   {
      config() = DeviceConfig();
      qvtest::KernelHeapTest::TearDown();
   }

   // Ready, with IO running.
   static void makeReady(TestDevice* device)
   {
      // The device goes from its initial state to ready in one request, and start is among the
      // steps.
      tStatus status;
      ASSERT_TRUE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady,
                                               tDeviceCore::kSuspendReasonAdd, false, status));
      // Forgets the steps of starting, so a test can compare the list with just those that it
      // causes itself.
      device->calls.clear();
   }
};

TEST_F(DeviceCoreTest, PnPTransitionsCallTheStepsInOrder)
{
   using S = tDeviceCore;
   // One row is a move out of the ready state: the state asked for, the steps expected, and the
   // states to be found afterwards.
   struct Case
   {
      const char* name;
      S::tPnPState target;
      std::vector<std::string> calls;
      S::tPnPState previous;
      S::tIOState ioState;
   };
   // A distant target is reached through the states in between, and the previous state is the last
   // of these. Removal passes through not started and sleep through IO suspended. Asking for the
   // current state runs no step and leaves the previous state as it was.
   const Case cases[] = {
       {"remove",
        S::kPnPStateNotPresent,
        {"suspend", "stop", "enterNotPresent"},
        S::kPnPStateNotStarted,
        S::kIOStateStopped},
       {"sleep",
        S::kPnPStateSleep,
        {"suspend", "suspendPower"},
        S::kPnPStateIOSuspended,
        S::kIOStateSuspended},
       {"suspend", S::kPnPStateIOSuspended, {"suspend"}, S::kPnPStateReady, S::kIOStateSuspended},
       {"same", S::kPnPStateReady, {}, S::kPnPStateNotStarted, S::kIOStateRunning},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // A new device for each row, since a row leaves its device in another state.
      LooseDevice device;
      makeReady(device.device);
      tStatus status;
      // Reason 2 suspends; only the removal passes 1.
      const S::tSuspendReason reason =
          c.target == S::kPnPStateNotPresent ? S::kSuspendReasonRemove : S::kSuspendReasonReset;
      EXPECT_TRUE(
          device->commonChangePnPState(tEventDescriptor(), c.target, reason, false, status));
      EXPECT_EQ(device->calls, c.calls);
      EXPECT_EQ(device->getPnPState(), c.target);
      EXPECT_EQ(device->getPreviousPnPState(), c.previous);
      EXPECT_EQ(device->getIOState(), c.ioState);
      EXPECT_TRUE(status.isSuccess());
   }
}

TEST_F(DeviceCoreTest, SleepReturnsToReadyThroughRestoreAndResume)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   ASSERT_TRUE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep,
                                            tDeviceCore::kSuspendReasonReset, false, status));
   device->calls.clear();
   EXPECT_TRUE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady,
                                            tDeviceCore::kSuspendReasonReset, false, status));
   // The way back mirrors the way down: sleeping ran suspend and then suspendPower, so power is
   // restored before IO resumes.
   EXPECT_EQ(device->calls, (std::vector<std::string>{"restorePower", "resume"}));
   EXPECT_EQ(device->getIOState(), tDeviceCore::kIOStateRunning);
}

TEST_F(DeviceCoreTest, FailingStartLeavesTheDeviceNotStarted)
{
   // Makes the start step report this code; it is set before the device is created.
   config().startCode = -52008;
   LooseDevice device;
   tStatus status;
   EXPECT_FALSE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady,
                                             tDeviceCore::kSuspendReasonAdd, false, status));
   EXPECT_EQ(status.getCode(), -52008);
   // The state is changed only by a step that succeeds, so the device stays where it was.
   EXPECT_EQ(device->getPnPState(), tDeviceCore::kPnPStateNotStarted);

   // A fatal status on entry changes nothing.
   EXPECT_FALSE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateNotPresent,
                                             tDeviceCore::kSuspendReasonRemove, false, status));
   // The status still holds the failure, so the second request ran no step and the list has just
   // the first start.
   EXPECT_EQ(device->calls, std::vector<std::string>{"start"});
}

TEST_F(DeviceCoreTest, VetoableSuspensionFailsWhileASessionIsOpen)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   // The open session is what makes the device object to being suspended.
   tSession* session = device->openSession(tEventDescriptor(), device->interfaces[0], status);
   ASSERT_NE(session, nullptr);
   // The fourth argument allows the refusal. It is reported by the return value alone: the status
   // stays successful, so callers have to check the result.
   EXPECT_FALSE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended,
                                             tDeviceCore::kSuspendReasonReset, true, status));
   EXPECT_EQ(device->getPnPState(), tDeviceCore::kPnPStateReady);
   EXPECT_TRUE(status.isSuccess());
   device->closeSession(tEventDescriptor(session), session);
   // The same request succeeds once the session is closed, so the refusal left nothing behind.
   EXPECT_TRUE(device->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended,
                                            tDeviceCore::kSuspendReasonReset, true, status));
}

TEST_F(DeviceCoreTest, RefusedNonVetoableSuspensionAsserts)
{
   // The device will refuse, while the request below passes false for the argument that would
   // permit it.
   config().vetoSuspend = true;
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   // A plain pointer for the lambda to work with.
   TestDevice* raw = device.device;
   std::string output;
   EXPECT_TRUE(qvtest::haltsOnce(
       [&]
       {
          raw->commonChangePnPState(tEventDescriptor(), tDeviceCore::kPnPStateNotPresent,
                                    tDeviceCore::kSuspendReasonRemove, false, status);
       },
       &output));
   EXPECT_NE(output.find("ASSERT(isVetoable == true)"), std::string::npos) << output;
   EXPECT_NE(output.find("returned false although it's not vetoable"), std::string::npos);
}

TEST_F(DeviceCoreTest, PnPStateNames)
{
   // Valid states run from 0 to 4; the rows with 5 and -1 test just beyond each end.
   const std::pair<int32_t, const char*> names[] = {
       {0, "kPnPStateNotStarted"},
       {1, "kPnPStateReady"},
       {2, "kPnPStateIOSuspended"},
       {3, "kPnPStateSleep"},
       {4, "kPnPStateNotPresent"},
       {5, "invalid"},
       {-1, "invalid"},
   };
   for (const auto& [state, name] : names)
   {
      EXPECT_STREQ(tDeviceCore::getPnPStateName(state), name) << state;
   }
}

// ---------------------------------------------------------------- IO admission

TEST_F(DeviceCoreTest, BeginAndEndCountDeviceAndSessionIO)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   tSession* session = device->openSession(tEventDescriptor(), device->interfaces[0], status);
   // IO on a session counts for the session and for the device, IO without one for the device
   // alone. The two calls therefore give 2 and 1.
   ASSERT_TRUE(device->beginIO(session, status, tDeviceCore::kWaitForever));
   ASSERT_TRUE(device->beginIO(nullptr, status, tDeviceCore::kWaitForever));
   EXPECT_EQ(device->getIOCount(), 2u);
   EXPECT_EQ(session->getSessionIOCount(), 1u);
   // endIO must be given the same session as its beginIO, otherwise the two counts drift apart.
   // The order among different calls does not matter.
   device->endIO(nullptr);
   device->endIO(session);
   EXPECT_EQ(device->getIOCount(), 0u);
   EXPECT_EQ(session->getSessionIOCount(), 0u);
   // Both drains pass at once now.
   device->waitForIODrain(false, status, 0);
   // The timeout of 0 leaves no time to wait, so success means that the count was already 0.
   EXPECT_TRUE(status.isSuccess());
   device->closeSession(tEventDescriptor(session), session);
   EXPECT_EQ(device->getSessionCount(), 0u);
}

TEST_F(DeviceCoreTest, StoppedDeviceRefusesIOWithoutCountingIt)
{
   LooseDevice device;  // never started: IO stopped
   tStatus status;
   // Returns at once although it may wait for ever: waiting is for a suspended device, and a
   // stopped one refuses.
   EXPECT_FALSE(device->beginIO(nullptr, status, tDeviceCore::kWaitForever));
   EXPECT_EQ(status.getCode(), kIOStopped);
   tStatus tryStatus;
   EXPECT_FALSE(device->tryBeginIO(nullptr, tryStatus));
   EXPECT_EQ(tryStatus.getCode(), kIOStopped);
   // A refused call leaves no count behind, so the caller must not call endIO for it.
   EXPECT_EQ(device->getIOCount(), 0u);

   // A fatal status on entry is kept and nothing happens.
   makeReady(device.device);
   // The device is ready now, so the refusal below can come only from the status passed in.
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   EXPECT_FALSE(device->beginIO(nullptr, fatal, tDeviceCore::kWaitForever));
   EXPECT_EQ(fatal.getCode(), -52005);
   EXPECT_EQ(device->getIOCount(), 0u);
}

TEST_F(DeviceCoreTest, SuspendedIOWaitsAndResumeAdmitsIt)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   ASSERT_TRUE(
       device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonReset, false));
   // A try does not wait.
   EXPECT_FALSE(device->tryBeginIO(nullptr, status));
   // A suspended device gives the same code to a try as a stopped one does.
   EXPECT_EQ(status.getCode(), kIOStopped);

   std::atomic<bool> admitted{false};
   std::thread caller(
       [&]
       {
          // The thread has a status of its own; the outer one already holds the refusal.
          tStatus callerStatus;
          admitted = device->beginIO(nullptr, callerStatus, tDeviceCore::kWaitForever);
       });
   // Continues only when the thread is really blocked. Without this the resume could come first
   // and the wait would not be tested.
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   EXPECT_FALSE(admitted.load());
   device->resumeIOProcessing(tEventDescriptor());
   caller.join();
   EXPECT_TRUE(admitted.load());
   EXPECT_EQ(device->getIOCount(), 1u);
   // The count was taken by the other thread, but any thread may give it back.
   device->endIO(nullptr);
}

TEST_F(DeviceCoreTest, StopWakesEveryWaiterWithIOStopped)
{
   LooseDevice device;
   makeReady(device.device);
   device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonReset, false);
   constexpr int kWaiters = 4;
   // Starts at 1, which is neither success nor an expected code, so a thread that wrote nothing
   // would be noticed.
   std::vector<int64_t> codes(kWaiters, 1);
   std::vector<std::thread> threads;
   for (int i = 0; i < kWaiters; ++i)
   {
      // The index is captured by value because the loop goes on changing it. Each thread writes
      // its own element, so no lock is needed.
      threads.emplace_back(
          [&, i]
          {
             tStatus s;
             device->beginIO(nullptr, s, tDeviceCore::kWaitForever);
             codes[i] = s.getCode();
          });
   }
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(kWaiters));
   // The remove reason turns the suspension into a stop. No resume will follow, so the waiting
   // callers have to be released with an error.
   device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonRemove, false);
   for (std::thread& t : threads)
   {
      t.join();
   }
   EXPECT_EQ(codes, std::vector<int64_t>(kWaiters, kIOStopped));
   // None of the released callers was admitted, so there is nothing to give back.
   EXPECT_EQ(device->getIOCount(), 0u);
}

TEST_F(DeviceCoreTest, SuspendedWaitEndsOnTimeoutOrInterruption)
{
   LooseDevice device;
   makeReady(device.device);
   device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonReset, false);
   tStatus timed;
   // The device stays suspended, so this wait can end only by its timeout.
   EXPECT_FALSE(device->beginIO(nullptr, timed, 10));
   EXPECT_EQ(timed.getCode(), -52007);

   // A plain variable is enough, as it is read after the join.
   int64_t code = 0;
   std::thread caller(
       [&]
       {
          tStatus s;
          device->beginIO(nullptr, s, tDeviceCore::kWaitForever);
          code = s.getCode();
       });
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   // Answers how many waiters were interrupted: the one thread above.
   EXPECT_EQ(qvsim::interruptEventWaiters(), 1);
   caller.join();
   // An interruption has a code of its own, so a caller can tell it from the timeout (-52007) and
   // from a stop (-52022).
   EXPECT_EQ(code, -52025);
   EXPECT_EQ(device->getIOCount(), 0u);
}

// Callers hammer begin/end while the device is suspended, resumed and finally stopped: no
// call is inside while suspended after the drain, every caller ends with -52022, and the
// count is back to 0 once they have all gone.
TEST_F(DeviceCoreTest, AdmissionUnderConcurrentSuspendResumeAndStop)
{
   LooseDevice device;
   makeReady(device.device);
   constexpr int kCallers = 6;
   // Counts the calls between admission and endIO as the test sees them, independently of the
   // device's own count.
   std::atomic<int> inside{0};
   std::atomic<int> violations{0};
   std::atomic<bool> suspended{false};
   std::atomic<long> admittedCalls{0};
   std::vector<int64_t> finalCodes(kCallers, 0);
   std::vector<std::thread> callers;
   for (int i = 0; i < kCallers; ++i)
   {
      callers.emplace_back(
          [&, i]
          {
             for (;;)
             {
                // A new status for each pass, since a failed one would make the next beginIO
                // refuse at once.
                tStatus s;
                // The loop has no other way out, so each thread ends with exactly one final code.
                if (!device->beginIO(nullptr, s, tDeviceCore::kWaitForever))
                {
                   finalCodes[i] = s.getCode();
                   return;
                }
                ++inside;
                // The flag is up only between a finished drain and the next resume, so an admitted
                // call that sees it was let in wrongly.
                if (suspended.load())
                {
                   ++violations;
                }
                ++admittedCalls;
                // Must come before endIO. The other way round, the drain could finish while this
                // call was still counted as inside, and the check after the drain would fail for
                // no fault of the device.
                --inside;
                device->endIO(nullptr);
             }
          });
   }
   for (int round = 0; round < 20; ++round)
   {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      // Stops new admissions first; otherwise the drain below might never see the count reach 0.
      device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonReset, false);
      tStatus drain;
      device->waitForIODrain(false, drain, tDeviceCore::kWaitForever);
      // The count itself may show a caller that read "running" before the suspend and is
      // about to take its increment back; what must hold is that no admitted call is inside.
      EXPECT_EQ(inside.load(), 0);
      // Raised after the drain and lowered before the resume, so calls that are rightly running at
      // either edge are not taken for violations.
      suspended = true;
      // Keeps the device suspended for a while, to give a wrongly admitted call time to show
      // itself.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      suspended = false;
      device->resumeIOProcessing(tEventDescriptor());
   }
   // The stop ends the threads: those waiting are woken, and those running are refused at their
   // next beginIO.
   device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonRemove, false);
   for (std::thread& t : callers)
   {
      t.join();
   }
   EXPECT_EQ(violations.load(), 0);
   // Without any admitted call the check for violations would pass without proving anything.
   EXPECT_GT(admittedCalls.load(), 0);
   EXPECT_EQ(finalCodes, std::vector<int64_t>(kCallers, kIOStopped));
   EXPECT_EQ(device->getIOCount(), 0u);
}

// ---------------------------------------------------------------- sessions

TEST_F(DeviceCoreTest, CloseWaitsForTheCallInFlight)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   tSession* session = device->openSession(tEventDescriptor(), device->interfaces[0], status);
   // This IO stays open until endIO below and is what the close has to wait for.
   ASSERT_TRUE(device->beginIO(session, status, tDeviceCore::kWaitForever));

   std::atomic<bool> closed{false};
   std::thread closer(
       [&]
       {
          // Abort comes before close, as it marks the session and cancels its asynchronous IO. It
          // does not end a call that is already running, so the close still has to wait.
          device->abortSessionIO(tEventDescriptor(session));
          device->closeSession(tEventDescriptor(session), session);
          closed = true;
       });
   // The closing thread is blocked by now, so the check that follows is not merely too early.
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   EXPECT_FALSE(closed.load());
   // Read before endIO, because the session may be gone as soon as the close can proceed.
   EXPECT_TRUE(session->isAborting());
   device->endIO(session);
   closer.join();
   EXPECT_TRUE(closed.load());
   EXPECT_EQ(device->getSessionCount(), 0u);
   EXPECT_EQ(device->getIOCount(), 0u);
}

// The drain events are signalled only while somebody waits: a drain that starts just as the
// last IO ends must still see it, for the device's count and for the session's (a missed
// signal leaves the waiter blocked for ever).
TEST_F(DeviceCoreTest, ADrainStartingAsTheLastIOEndsIsNeverMissed)
{
   LooseDevice device;
   makeReady(device.device);
   // The moment in question is very short, so it is tried many times with a new session and thread
   // each time.
   constexpr int kRounds = 2000;
   for (int round = 0; round < kRounds; ++round)
   {
      tStatus status;
      tSession* session = device->openSession(tEventDescriptor(), device->interfaces[0], status);
      ASSERT_TRUE(device->beginIO(session, status, tDeviceCore::kWaitForever));
      std::atomic<bool> go{false};
      std::thread ender(
          [&]
          {
             // Spins instead of blocking, so that endIO starts as close as possible to the drain
             // in the main thread.
             while (!go.load())
             {
             }
             device->endIO(session);
          });
      go = true;
      // Even rounds race the device's drain against endIO, odd rounds race the session's drain,
      // which is part of closing it.
      if (round % 2 == 0)
      {
         device->waitForIODrain(false, status, tDeviceCore::kWaitForever);
         EXPECT_EQ(device->getIOCount(), 0u);
         // Joined before the close, so an even round does not race the session's drain as well.
         ender.join();
         device->closeSession(tEventDescriptor(session), session);
      }
      else
      {
         // Closed while the other thread may still be in endIO; the close itself has to wait until
         // the session's count is 0.
         device->closeSession(tEventDescriptor(session), session);
         ender.join();
      }
      ASSERT_TRUE(status.isSuccess()) << round;
   }
   EXPECT_EQ(device->getIOCount(), 0u);
   EXPECT_EQ(device->getSessionCount(), 0u);
}

TEST_F(DeviceCoreTest, OpenWithoutAnImplementationIsNotSupported)
{
   config().implementOpen = false;
   LooseDevice device;
   tStatus status;
   EXPECT_EQ(device->openSession(tEventDescriptor(), device->interfaces[0], status), nullptr);
   // The device core gives its own code here; callers outside the driver see it translated to
   // -51256.
   EXPECT_EQ(status.getCode(), -52002);
   // The failed open is not left in the session count.
   EXPECT_EQ(device->getSessionCount(), 0u);
}

// Counts the calls made to it. Its cancel answers true by default, which lets the device complete
// the IO at once; completeCallback then runs with a null argument.
class TestAsyncIO : public nQVBRAL000::tAsyncIO
{
public:
   bool cancel() override
   {
      ++cancels;
      return completeOnCancel;
   }
   void startCallback() override { ++starts; }
   void completeCallback(void* argument) override
   {
      ++completions;
      completionArgument = argument;
   }
   bool completeOnCancel = true;
   int cancels = 0;
   int starts = 0;
   int completions = 0;
   // Starts as a value other than null, so a null found later must have come from the completion.
   void* completionArgument = reinterpret_cast<void*>(1);
};

TEST_F(DeviceCoreTest, AbortSuspendAndCancelCompleteAsynchronousIO)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   tSession* session = device->openSession(tEventDescriptor(), device->interfaces[0], status);
   TestAsyncIO ofSession;
   TestAsyncIO ofDevice;
   device->startAsyncIO(ofSession, session, status);
   device->startAsyncIO(ofDevice, nullptr, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(ofSession.starts, 1);
   EXPECT_EQ(ofSession.getState(), nQVBRAL000::tAsyncIO::kStateBusy);
   // Asynchronous IO is counted like any other: both for the device, one of them for the session.
   EXPECT_EQ(device->getIOCount(), 2u);
   EXPECT_EQ(session->getSessionIOCount(), 1u);

   // Aborting the session cancels only its IO, and refuses new IO on it.
   device->abortSessionIO(tEventDescriptor(session));
   EXPECT_EQ(ofSession.cancels, 1);
   EXPECT_EQ(ofSession.completions, 1);
   EXPECT_EQ(ofSession.completionArgument, nullptr);
   // Completion returns the object to the unused state, from which it could be started again.
   EXPECT_EQ(ofSession.getState(), nQVBRAL000::tAsyncIO::kStateUnused);
   EXPECT_EQ(session->getSessionIOCount(), 0u);
   EXPECT_EQ(ofDevice.cancels, 0);
   tStatus aborting;
   TestAsyncIO refused;
   device->startAsyncIO(refused, session, aborting);
   // An aborting session has its own code, different from the one for a stopped or suspended
   // device.
   EXPECT_EQ(aborting.getCode(), -52009);

   // One IO by itself.
   device->cancelAsyncIO(ofDevice);
   // The second IO belongs to no session, so the abort had passed it by and it needed its own
   // cancel.
   EXPECT_EQ(ofDevice.completions, 1);
   EXPECT_EQ(device->getIOCount(), 0u);

   // A suspension cancels every IO; afterwards new IO is refused without waiting.
   TestAsyncIO third;
   device->startAsyncIO(third, nullptr, status);
   device->suspendIOProcessing(tEventDescriptor(), tDeviceCore::kSuspendReasonReset, false);
   // The suspension completes the running IO by itself, so the count is 0 without a separate
   // drain.
   EXPECT_EQ(third.completions, 1);
   EXPECT_EQ(device->getIOCount(), 0u);
   tStatus suspended;
   device->startAsyncIO(refused, nullptr, suspended);
   // The refused object was never started, so it can be offered again. Unlike beginIO, starting
   // asynchronous IO does not wait for a resume.
   EXPECT_EQ(suspended.getCode(), kIOStopped);
   EXPECT_EQ(refused.starts, 0);

   device->closeSession(tEventDescriptor(session), session);
}

TEST_F(DeviceCoreTest, StartingABusyAsynchronousIOAsserts)
{
   LooseDevice device;
   makeReady(device.device);
   tStatus status;
   TestAsyncIO io;
   device->startAsyncIO(io, nullptr, status);
   ASSERT_TRUE(status.isSuccess());
   std::string output;
   // The object is still busy from the first start. A second start would put one object in use
   // twice, hence the halt.
   EXPECT_TRUE(qvtest::haltsOnce([&] { device->startAsyncIO(io, nullptr, status); }, &output));
   EXPECT_NE(output.find("ASSERT(state == kStateUnused)"), std::string::npos) << output;
   EXPECT_NE(output.find("start() called while state == 1, expected: 0"), std::string::npos)
       << output;
   // The refused start had counted an IO before the check: give it back, then finish the first.
   device->endIO(nullptr);
   // The first IO was not harmed by the refused start and completes normally.
   device->cancelAsyncIO(io);
   EXPECT_EQ(io.getState(), nQVBRAL000::tAsyncIO::kStateUnused);
   EXPECT_EQ(device->getIOCount(), 0u);
}

// ---------------------------------------------------------------- secondary interrupts

struct SecondaryOwner
{
   void handleSecondaryInterrupt()
   {
      ++runs;
      // Records where the handler runs; the test reads it after all scheduled work is done.
      context = qvsim::currentContext();
   }
   // Atomic, because the handler runs outside the test's own thread.
   std::atomic<int> runs{0};
   // Begins as the thread context, so finding the DPC value later proves that the handler wrote
   // it.
   qvsim::ExecutionContext context = qvsim::ExecutionContext::Thread;
};

TEST_F(DeviceCoreTest, ScheduledSecondaryInterruptRunsAtDPCLevel)
{
   LooseDevice device;
   SecondaryOwner owner;
   tStatus status;
   {
      // Passes the scheduled call on to the owner's handler. It must exist until the call has run,
      // so the wait for idle stands inside this block.
      nQVBRAL000::tSecondaryInterruptRedirector<SecondaryOwner> redirector(&owner, status);
      ASSERT_TRUE(status.isSuccess());
      device->scheduleSecondaryInterrupt(&redirector);
      // Scheduling returns without waiting for the handler, so the results may be read only after
      // this.
      ASSERT_TRUE(qvsim::waitForDpcsIdle());
   }
   EXPECT_EQ(owner.runs.load(), 1);
   EXPECT_EQ(owner.context, qvsim::ExecutionContext::Dpc);
}

}  // namespace
}  // namespace fwtest
