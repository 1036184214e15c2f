// Client calls that meet the device's power suspension and its removal on the whole road: what
// each call answers, and that every kernel-layer step still ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <blocked_call.h>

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

}  // namespace
}  // namespace board
