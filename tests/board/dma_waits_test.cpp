// Byte-count waits through the ioctl road: a waiter woken by its channel's progress interrupt
// while the board's engine moves a stream (device to host on channel 0, host to device on
// channel 1), its time-out, a cancel from another thread, a wait ended by a signal before its
// session closes, a reset with a waiter pending or arriving, and a device added again without
// MSI. Every case runs twice: with the board's interrupt as an MSI message and as the
// level-triggered line (no MSI granted).
#include <qvsim/clock.h>
#include <qvsim/kal.h>
#include <qvsim/sync.h>

#include <chrono>
#include <future>
#include <thread>

#include <qv5917_driver/statusCodes.h>

#include "blocked_call.h"
#include "dma_fixture.h"

namespace board
{
namespace
{

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr uint64_t kBuffer = 1ull << 20;
// The engine moves this much on every read of a count while it does not run by itself.
constexpr uint32_t kWanted = 768u << 10;

// The parameter: MSI granted (true) or the legacy line (false).
class DmaWaitTest : public DmaTest, public ::testing::WithParamInterface<bool>
{
protected:
   qvsim::PciFunctionConfig pciConfig() const override
   {
      qvsim::PciFunctionConfig config = DmaTest::pciConfig();
      config.msiCapable = GetParam();
      return config;
   }

   void SetUp() override
   {
      DmaTest::SetUp();
      board_->dma().setAutoRun(false);
      reserveChannel(a_);
   }

   // Waits check the session's reservation of the board channel that DMA channel 0 serves.
   void reserveChannel(qvsim::SessionId s)
   {
      EXPECT_EQ(call(s, "dravk_reserveResources", {{"resources", 1}}).status, 0);
   }

   int32_t cancel(qvsim::SessionId s, uint32_t channel)
   {
      return call(s, "wexelTools_cancelWaitUntilBytesTransferred", {{"dmaChannel", channel}})
          .status;
   }
   // A wait on its own thread, once it has armed the channel's progress interrupt (bit 25 of
   // the control register) and then gone to sleep.
   std::future<Outcome> sleeper(qvsim::SessionId s, uint32_t channel, uint64_t from,
                                uint32_t bytes)
   {
      return qvtest::asyncUntilBlocked(
          [=, this] { return waitFor(s, channel, from, bytes, kForever); },
          [=, this] { return (board_->dma().control(channel) & 0x2000000u) != 0; });
   }
   // A finite stream of kBuffer bytes started on channel 0; its address.
   uint64_t startStream()
   {
      const uint64_t address = placeZeros(kBuffer);
      EXPECT_EQ(addFrom(a_, 0, kFinite, address, kBuffer), 0);
      EXPECT_EQ(start(a_, 0), 0);
      return address;
   }
   // The progress-interrupt enable (bit 25) of each write to channel 0's control register.
   std::vector<uint64_t> progressEnableWrites()
   {
      std::vector<uint64_t> out;
      for (const qvsim::board::BarAccess& a : board_->log(0x84000 + 0x54, 4))
      {
         if (a.write)
         {
            out.push_back(a.value & 0x2000000u);
         }
      }
      return out;
   }
};

TEST_P(DmaWaitTest, TheProgressInterruptWakesAWaiterWhileTheStreamRuns)
{
   const uint64_t address = startStream();
   board_->clearLog();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   EXPECT_LT(board_->dma().transferCount(0), kWanted) << "the waiter sleeps before the bytes";
   board_->dma().pump(kBuffer);
   const Outcome outcome = waiting.get();
   EXPECT_EQ(outcome.status, 0);
   EXPECT_EQ(outcome.get("timedOut"), 0u);
   EXPECT_GE(board_->dma().transferCount(0), kWanted);
   // The threshold and its interrupt: armed, enabled, disabled once the waiter left.
   EXPECT_EQ(board_->dma().threshold(0), kWanted);
   EXPECT_EQ(progressEnableWrites(), (std::vector<uint64_t>{0x2000000u, 0x0u}));
   EXPECT_EQ(waitForCount(a_, 0, kBuffer), kBuffer);
   EXPECT_TRUE(holdsStream(0, 0, address, kBuffer));
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
   // The wake came through the delivery this case asked for.
   EXPECT_EQ(function_->msiEnabled(), GetParam());
   EXPECT_TRUE(qvtest::eventually([&] { return function_->interruptsHandled() > 0; }));
   EXPECT_FALSE(function_->interruptLineAsserted());
}

TEST_P(DmaWaitTest, AWaiterOnChannelOneWakesWhenTheSinkHasTheBytes)
{
   std::vector<uint8_t> data(kBuffer);
   for (size_t i = 0; i < data.size(); ++i)
   {
      data[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
   }
   const uint64_t address = place(data.data(), data.size());
   ASSERT_EQ(addTo(a_, 1, kFinite, address, data.size(), 1), 0);
   ASSERT_EQ(start(a_, 1), 0);
   auto waiting = sleeper(a_, 1, 0, kWanted);
   EXPECT_LT(board_->dma().sinkCount(), kWanted) << "the waiter sleeps before the bytes";
   board_->dma().pump(kBuffer);
   const Outcome outcome = waiting.get();
   EXPECT_EQ(outcome.status, 0);
   EXPECT_EQ(outcome.get("timedOut"), 0u);
   EXPECT_EQ(waitForCount(a_, 1, kBuffer), kBuffer);
   EXPECT_EQ(board_->dma().sinkBytes(), data);
   EXPECT_EQ(stop(a_, 1), 0);
   EXPECT_EQ(clear(a_, 1), 0);
}

// The device removed and added again on the same function with MSI refused this time: its
// interrupt comes over the line, which the kernel layer serves although its interrupt thread
// went to sleep while the device before had MSI.
TEST_P(DmaWaitTest, AWaiterWakesOverTheLineOnceTheDeviceIsAddedAgainWithoutMsi)
{
   close(a_);
   loader_->remove(deviceId_);
   board_->reset();
   function_->setMsiRefused(true);
   ASSERT_EQ(loader_->addDevice(*function_, &deviceId_), 0);
   ASSERT_FALSE(function_->msiEnabled());
   board_->dma().setAutoRun(false);
   a_ = open();
   reserveChannel(a_);
   startStream();
   const uint64_t handled = function_->interruptsHandled();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   board_->dma().pump(kBuffer);
   if (waiting.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
   {
      ADD_FAILURE() << "the line of the device added again is never served";
      cancel(a_, 0);
   }
   EXPECT_EQ(waiting.get().status, 0);
   // The routine is counted once it returns, which may be after the waiter it woke has run.
   EXPECT_TRUE(qvtest::eventually([&] { return function_->interruptsHandled() > handled; }));
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
}

TEST_P(DmaWaitTest, AWaitThatRunsOutReportsTimedOutWithoutAnError)
{
   startStream();
   qvsim::VirtualClockScope clock;
   const Outcome outcome = waitFor(a_, 0, 0, kWanted, 2000);
   EXPECT_EQ(outcome.status, 0);
   EXPECT_EQ(outcome.get("timedOut"), 1u);
   EXPECT_EQ(board_->dma().control(0) & 0x2000000u, 0u);
   EXPECT_EQ(stop(a_, 0), 0);
}

TEST_P(DmaWaitTest, ACancelFromAnotherThreadEndsTheWait)
{
   startStream();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   EXPECT_EQ(cancel(a_, 0), 0);
   const Outcome outcome = waiting.get();
   EXPECT_EQ(outcome.status, qv5917_driver::kStatusWaitCancelled);
   EXPECT_EQ(outcome.get("timedOut"), 0u);
   EXPECT_EQ(cancel(a_, 0), 0) << "nobody waits: the cancel is lost";
   EXPECT_EQ(stop(a_, 0), 0);
}

TEST_P(DmaWaitTest, ASecondWaiterOnTheChannelIsRefused)
{
   startStream();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   const Outcome refused = waitFor(a_, 0, 0, 64, kForever);
   EXPECT_EQ(refused.status, -52005);
   EXPECT_EQ(board_->dma().threshold(0), kWanted) << "the first waiter's threshold stays";
   board_->dma().pump(kBuffer);
   EXPECT_EQ(waiting.get().status, 0);
   EXPECT_EQ(stop(a_, 0), 0);
}

// A process that dies while it waits: the signal ends the wait, then its session closes and
// takes its stream and lists along.
TEST_P(DmaWaitTest, ASignalledWaiterLeavesAndItsSessionClosesCleanly)
{
   startStream();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   EXPECT_EQ(qvsim::interruptEventWaiters(), 1);
   EXPECT_EQ(waiting.get().status, -52025);
   close(a_);
   a_ = 0;
   EXPECT_FALSE(board_->dma().walking(0));
   EXPECT_EQ(board_->dma().control(0) & 0x2000000u, 0u);
}

TEST_P(DmaWaitTest, AResetWakesAPendingWaiterAndBuildsTheInterruptObjectsAgain)
{
   startStream();
   const qvsim::SessionId b = open();
   auto waiting = sleeper(a_, 0, 0, kWanted);
   EXPECT_EQ(reset(b, 15), 0);
   EXPECT_EQ(waiting.get().status, qv5917_driver::kStatusSessionInvalid);
   EXPECT_TRUE(qvsim::misuseReports().empty());
   // The new interrupt objects serve a new wait on the new level.
   close(a_);
   a_ = open();
   reserveChannel(a_);
   startStream();
   auto again = sleeper(a_, 0, 0, kWanted);
   board_->dma().pump(kBuffer);
   EXPECT_EQ(again.get().status, 0);
   EXPECT_EQ(stop(a_, 0), 0);
   close(b);
}

// A wait without limit that arrives at any moment around a reset: before the reset suspends
// IO, while it wakes the waiters, or after. The reset always ends, and the wait answers the
// status of an invalidated session (from the wake, from the refusal of a late waiter, or from
// its IO gate), never 0. Nothing streams, so no byte would ever end the wait.
TEST_P(DmaWaitTest, AResetAlwaysEndsWhateverMomentAWaitArrives)
{
   // Each round's waiting session reserves the board channel itself.
   close(a_);
   a_ = 0;
   for (int round = 0; round < 6; ++round)
   {
      SCOPED_TRACE(round);
      const qvsim::SessionId resetter = open();
      const qvsim::SessionId s = open();
      reserveChannel(s);
      std::promise<void> go;
      std::shared_future<void> ready = go.get_future().share();
      auto waiting = std::async(std::launch::async,
                                [&, s]
                                {
                                   ready.wait();
                                   return waitFor(s, 0, 0, 4096, kForever);
                                });
      auto resetting = std::async(std::launch::async,
                                  [&]
                                  {
                                     ready.wait();
                                     std::this_thread::sleep_for(std::chrono::microseconds(
                                         round * 150));
                                     return reset(resetter, 15);
                                  });
      go.set_value();
      if (resetting.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      {
         ADD_FAILURE() << "the reset waits for a waiter that sleeps";
         qvsim::interruptEventWaiters();
      }
      EXPECT_EQ(resetting.get(), 0);
      EXPECT_EQ(waiting.get().status, qv5917_driver::kStatusSessionInvalid);
      close(s);
      close(resetter);
   }
}

INSTANTIATE_TEST_SUITE_P(Delivery, DmaWaitTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Msi" : "Line"; });

}  // namespace
}  // namespace board
