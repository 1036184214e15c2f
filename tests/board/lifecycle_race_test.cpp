// Client calls that meet the device's power suspension and its removal on the whole road: what
// each call answers, and that every kernel-layer step still ends.
#include <future>
#include <thread>

#include <blocked_call.h>
#include <call_beside.h>
#include <qvsim/sync.h>

#include "board_fixture.h"

namespace board
{
namespace
{

// A step that never ends leaves threads behind that nothing can wake: the test program stops
// at once with the reason instead of hanging until the harness's time limit.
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
   qvtest::finishedWithin(removal, 30, "the removal");
   EXPECT_EQ(qvtest::finishedWithin(resetting, 30, "the reset"), kIOStopped);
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
   nQVOXM_tMutex listLock = nullptr;
   const qvtest::BesidePair pair = qvtest::runBeside(
       [&] { return call(a, "dravk_cleanup").status; },
       [&](nQVOXM_tMutex mutex)
       {
          if (listLock == nullptr)
          {
             listLock = mutex;
             return false;
          }
          return mutex == listLock;
       },
       [&] { return reserve(a); });
   EXPECT_EQ(pair.call, 0);
   EXPECT_EQ(pair.beside, 0);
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
