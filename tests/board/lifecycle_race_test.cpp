// Client calls that meet the device's power suspension and its removal on the whole road: what
// each call answers, and that every kernel-layer step still ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include <blocked_call.h>
#include <qvsim/sync.h>

#include "board_fixture.h"

namespace board
{
namespace
{

// A step that never ends leaves threads behind that nothing can wake: the test program stops
// at once with the reason instead of hanging until the harness's time limit.
template <typename T>
T finishedWithin(std::future<T>& future, int seconds, const char* what)
{
   if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
   {
      std::fprintf(stderr, "FAILED: %s never ended\n", what);
      std::fflush(stderr);
      std::_Exit(1);
   }
   return future.get();
}

class LifecycleRaceTest : public BoardTest
{
};

// A reset issued while the device's IO is suspended waits at its IO gate holding the reset
// mutex. A removal in that state stops IO: the reset leaves with kIOStopped, letting the removal
// tear the board down, instead of both waiting for each other for good.
TEST_F(LifecycleRaceTest, ARemovalEndsAResetWaitingAtTheSuspendedGate)
{
   const qvsim::SessionId session = open();
   loader_->suspend(deviceId_);
   auto resetting = qvtest::asyncUntilBlocked([&] { return reset(session, 15); });
   auto removal = std::async(std::launch::async, [&] { loader_->remove(deviceId_); });
   finishedWithin(removal, 30, "the removal");
   EXPECT_EQ(finishedWithin(resetting, 30, "the reset"), kIOStopped);
   EXPECT_EQ(device_->getHelper(), nullptr);
   EXPECT_EQ(call(session, "qv5917_getSetupLevel").status, kIOStopped);
   close(session);
}

// A cleanup call and a reservation of the same session on two threads. The cleanup runs the
// session's undo actions and empties its list under one hold of the list's lock, so the
// reservation lands either before the run (and is given back by it) or after the emptying (and
// stays registered). It used to land between the two and be dropped from the list while the
// channel stayed reserved: no close and no reset gave the channel back again.
TEST_F(LifecycleRaceTest, AReservationBesideACleanupOfTheSameSessionStaysRegistered)
{
   const qvsim::SessionId a = open();
   auto reserve = [&](qvsim::SessionId s)
   { return call(s, "dravk_reserveResources", {{"resources", 1}}).status; };

   // The cleanup's thread first takes its list's lock for the run; the next time it goes for
   // that same lock, the other thread reserves first.
   std::thread::id cleaner;
   std::mutex idMutex;
   nQVOXM_tMutex listLock = nullptr;
   std::optional<int32_t> reserved;
   qvsim::setBeforeMutexAcquireHook(
       [&](nQVOXM_tMutex mutex)
       {
          {
             std::lock_guard<std::mutex> lock(idMutex);
             if (std::this_thread::get_id() != cleaner)
             {
                return;
             }
          }
          if (listLock == nullptr)
          {
             listLock = mutex;
          }
          else if (mutex == listLock && !reserved)
          {
             auto reserving = std::async(std::launch::async, [&] { return reserve(a); });
             reserved = finishedWithin(reserving, 30, "the reservation beside the cleanup");
          }
       });
   auto cleaning = std::async(std::launch::async,
                              [&]
                              {
                                 {
                                    std::lock_guard<std::mutex> lock(idMutex);
                                    cleaner = std::this_thread::get_id();
                                 }
                                 return call(a, "dravk_cleanup").status;
                              });
   EXPECT_EQ(finishedWithin(cleaning, 30, "the cleanup"), 0);
   qvsim::setBeforeMutexAcquireHook({});
   if (!reserved)
   {
      reserved = reserve(a);
   }
   EXPECT_EQ(*reserved, 0);
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 1u);

   // The session's close gives the channel back: another session reserves it.
   close(a);
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);
   const qvsim::SessionId b = open();
   EXPECT_EQ(reserve(b), 0);
   close(b);
}

}  // namespace
}  // namespace board
