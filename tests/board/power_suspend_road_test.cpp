// The kernel layer's power callbacks on the whole road, with live state in every group: a
// suspend suspends the device's IO and a resume lets it run again; the board and its helper
// stay as they are. Sessions stay valid: calls that arrive meanwhile wait and then answer as
// they would have, a byte-count wait asleep at the suspend ends with the invalidated-session
// status, a close during the suspension undoes what its session started, and a reset waiting
// for the resume holds no close back. (A suspend beside a long call: power_down_road_test.cpp,
// for both ways the power goes.)
#include "power_fixture.h"

namespace board
{
namespace
{

class PowerSuspendRoadTest : public PowerRoadTest
{
};

// Every group's state through a suspend and a resume: what the sessions and the board see
// during it and after, then the closes, which leave nothing, and a new client.
TEST_F(PowerSuspendRoadTest, EveryGroupKeepsItsStateThroughASuspendAndResume)
{
   putEveryGroupLive();
   auto waiting = sleepingWait(a_);

   loader_->suspend(deviceId_);
   const Outcome woken = waiting.get();
   EXPECT_EQ(woken.status, qv5917_driver::kStatusSessionInvalid);
   EXPECT_EQ(woken.get("timedOut"), 0u);
   EXPECT_EQ(board_->dma().control(0) & 0x2000000u, 0u) << "the progress interrupt is off";

   // Calls of each group that arrive now wait at the gate; so does an open.
   struct Arriving
   {
      const char* what;
      std::function<int64_t()> call;
      int64_t answer;  // once IO runs again
   };
   qvsim::SessionId late = 0;
   const uint32_t setFlag = flashFlag_ ^ 1u;
   const uint32_t setWord = ~flashWord_;
   const Arriving arriving[] = {
       {"transfer count", [&] { return static_cast<int64_t>(count(a_, 0) > 0); }, 1},
       {"engine running",
        [&] {
           return call(a_, "brenic_isSequenceEngineRunning", {{"channelMask", 1}}).result();
        },
        1},
       {"storage map soft copy", [&] { return storedFlag(b_); }, setFlag},
       {"window soft copy", [&] { return windowValue(b_); }, setWord},
       {"channel errors", [&] { return channelErrors(a_); }, kChannelErrorLatched},
       {"cooling mode",
        [&] { return call(b_, "drevantPXICooling_getCoolingMode").get("coolingMode"); }, 2},
       {"reservation of a held channel", [&] { return reserve(b_); }, kAlreadyReserved},
       {"setup level", [&] { return setupLevel(b_); }, 15},
       {"open",
        [&]
        {
           late = open();
           return int64_t{late != 0};
        },
        1},
   };
   std::vector<std::future<int64_t>> waiters;
   for (const Arriving& a : arriving)
   {
      SCOPED_TRACE(a.what);
      waiters.push_back(qvtest::asyncUntilBlocked(a.call));
   }

   // A close now runs its session's cleanup: c_'s lists on channel 2 go, their pages unpinned.
   close(c_);
   EXPECT_EQ(qvsim::dma::userPageLists(), 2u);

   // The board was not told anything: the streams go on into the clients' buffers.
   board_->dma().pump(kStreamBytes);
   EXPECT_TRUE(board_->dma().transferring(0));
   EXPECT_TRUE(board_->dma().transferring(1));
   EXPECT_TRUE(measure().sequencerRunning());
   EXPECT_TRUE(measure().unitArmed(0));

   loader_->resume(deviceId_);
   for (size_t i = 0; i < waiters.size(); ++i)
   {
      EXPECT_EQ(qvtest::finishedWithin(waiters[i], 30, arriving[i].what), arriving[i].answer)
          << arriving[i].what;
   }
   EXPECT_EQ(device_->getSessionCount(), 3u) << "a_, b_ and the one opened meanwhile";
   // The suspension took the routing resources from the clients that had them; the one opened
   // meanwhile has them.
   EXPECT_EQ(routes(a_), kNoRoutingResources);
   EXPECT_EQ(routes(late), 0);
   close(late);

   // The sessions are still valid: the ring holds the stream, a new wait is served, channel 2
   // streams for b_.
   const uint64_t counted = count(a_, 0);
   EXPECT_GT(counted, kStreamBytes);
   EXPECT_TRUE(holdsRing(0, counted, {{ring0_, kStreamBytes}}));
   auto again = sleepingWait(a_, counted, kStreamBytes / 2);
   board_->dma().pump(kStreamBytes);
   EXPECT_EQ(qvtest::finishedWithin(again, 30, "the wait after the resume").status, 0);
   const uint64_t buffer = placeZeros(kStreamBytes);
   ASSERT_EQ(addFrom(b_, 2, kFinite, buffer, kStreamBytes), 0);
   EXPECT_EQ(start(b_, 2), 0);
   board_->dma().pump(kStreamBytes);
   EXPECT_EQ(waitForCount(b_, 2, kStreamBytes), kStreamBytes);
   EXPECT_TRUE(holdsStream(2, 0, buffer, kStreamBytes));
   EXPECT_EQ(call(a_, "drevantPXICooling_getCoolingMode").get("coolingMode"), 2u);

   close(a_);
   a_ = 0;
   close(b_);
   b_ = 0;
   EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();
   expectNothingLeft();
   aNewClientWorks();
}

// A reset issued during a suspension waits for the resume without holding the reset mutex: a
// close of another session meanwhile runs at once. It used to wait for the resume, behind the
// reset that held the mutex at its gate. After the resume the reset runs and invalidates the
// sessions.
TEST_F(PowerSuspendRoadTest, AResetWaitingForTheResumeHoldsNoCloseBack)
{
   const qvsim::SessionId c = open();
   ASSERT_EQ(reserve(c), 0);
   loader_->suspend(deviceId_);
   auto resetting = qvtest::asyncUntilBlocked([&] { return reset(b_, 15); });
   auto closing = std::async(std::launch::async, [&] { close(c); });
   EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready)
       << "the close waits for the resume";
   EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateSuspended);
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);
   loader_->resume(deviceId_);
   qvtest::finishedWithin(closing, 30, "the close");
   EXPECT_EQ(qvtest::finishedWithin(resetting, 30, "the reset"), 0);
   EXPECT_EQ(call(a_, "qv5917_getSetupLevel").status, qv5917_driver::kStatusSessionInvalid);
   aNewClientWorks();
}

}  // namespace
}  // namespace board
