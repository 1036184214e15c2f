// Nothing a session did outlives it: a stream circuit or a DMA channel that a client started
// with a raw register write through the register maps (behind the driver's back) stops when a
// session closes and when the device is removed, with the stream's own bounded stop and
// nothing else written; a channel that walks lists a session holds stops before that
// session's clear or close frees them, and once they are gone a raw start finds no link to walk;
// another session's own stream runs on until it closes; and a close's stop of such channels
// never takes back lists lent to a start.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <board/register_file.h>
#include <qvsim/dma.h>

#include "board_accesses.h"
#include "dma_fixture.h"
#include "protocol_check.h"

namespace board
{
namespace
{

// The stream circuit's control/status register in its map, and the channel's strobe register.
constexpr uint32_t kCircuitControlId = 0x80000800u;
constexpr uint32_t kChannelStrobeId = 0x80000058u;
constexpr uint32_t kStopCommand = 2;

// The ways a session's lists go.
enum How
{
   kClear,
   kCloseWithAnotherOpen,
   kLastClose
};
const struct
{
   const char* what;
   How how;
} kHowListsGo[] = {{"clear", kClear},
                   {"close with another session open", kCloseWithAnotherOpen},
                   {"last close", kLastClose}};

uint64_t channelWindow(unsigned channel)
{
   return 0x84000 + 0x2000ull * channel;
}

uint64_t circuitControl(unsigned channel)
{
   return channelWindow(channel) + qvsim::board::dma::kStreamControlStatus;
}

std::string circuitMap(unsigned channel)
{
   return "StreamCircuitRegMap" + std::to_string(channel) + "_Ver200a13081315";
}

std::string channelMap(unsigned channel)
{
   return "WEXELDMAChannel" + std::to_string(channel) + "_Ver23.3.0f121";
}

class DmaQuiesceTest : public DmaTest
{
protected:
   int32_t rawWrite(qvsim::SessionId s, const std::string& map, uint32_t id, uint32_t value)
   {
      const uint64_t name = place(map.data(), map.size());
      return call(s, "arm_write",
                  {{"nameAddress", name}, {"nameSize", map.size()}, {"registerId", id},
                   {"value", value}})
          .status;
   }
   // A ring of `size` zero bytes on channel 0 of session a, started, moved once round by the
   // board and stopped: lists the session still holds.
   void ringRunAndStopped(uint64_t size)
   {
      const uint64_t buffer = placeZeros(size);
      ASSERT_EQ(addFrom(a_, 0, kRing, buffer, size), 0);
      ASSERT_EQ(start(a_, 0), 0);
      board_->dma().pump(size);
      ASSERT_EQ(stop(a_, 0), 0);
   }
   // The board's writes since the log was last cleared.
   std::vector<qvsim::board::BarAccess> writes() const { return qvtest::writesIn(*board_); }
   void expectNothingRuns()
   {
      for (unsigned channel = 0; channel < qvsim::board::dma::kChannels; ++channel)
      {
         EXPECT_FALSE(board_->dma().transferring(channel)) << "channel " << channel;
         EXPECT_FALSE(board_->dma().walking(channel)) << "channel " << channel;
      }
   }
   // A session streams 4 KiB on the channel with the driver's calls: the channel serves again.
   void channelServes(unsigned channel)
   {
      const qvsim::SessionId s = open();
      const uint64_t buffer = placeZeros(4096);
      ASSERT_EQ(channel == 1 ? addTo(s, 1, kFinite, buffer, 4096, 1)
                             : addFrom(s, channel, kFinite, buffer, 4096),
                0);
      ASSERT_EQ(start(s, channel), 0);
      board_->dma().pump(4096);
      EXPECT_EQ(count(s, channel), 4096u);
      EXPECT_EQ(stop(s, channel), 0);
      EXPECT_EQ(clear(s, channel), 0);
      close(s);
   }
};

// All ones written onto a circuit's control register starts the circuit; the close stops it
// with one stop request, the only write of the close, and the channel serves the driver's
// streams again.
TEST_F(DmaQuiesceTest, TheCloseStopsACircuitThatARawWriteStarted)
{
   for (unsigned channel = 0; channel < qvsim::board::dma::kChannels; ++channel)
   {
      SCOPED_TRACE("channel " + std::to_string(channel));
      ASSERT_EQ(rawWrite(a_, circuitMap(channel), kCircuitControlId, 0xFFFFFFFFu), 0);
      ASSERT_TRUE(board_->dma().transferring(channel));
      board_->clearLog();
      close(a_);
      a_ = 0;
      expectNothingRuns();
      const std::vector<qvsim::board::BarAccess> written = writes();
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0].offset, circuitControl(channel));
      EXPECT_EQ(written[0].width, 4u);
      EXPECT_EQ(written[0].value, 0x800u);
      channelServes(channel);
      a_ = open();
   }
}

// A session stops its own ring and keeps its lists; a raw write of the start strobe sets the
// channel walking them again. However the lists go (the session's clear, its close while
// another session is open, the last close), the channel stops while their pages are still
// pinned, then they are released, and the device touches no memory afterwards.
TEST_F(DmaQuiesceTest, ARawStartedChannelStopsBeforeItsListsGo)
{
   board_->dma().setAutoRun(false);
   auto file = std::static_pointer_cast<qvsim::board::RegisterFile>(
       board_->blockAt(channelWindow(0)));
   ASSERT_NE(file, nullptr);
   qvsim::board::Register& strobe = file->at(qvsim::board::dma::kOperation);
   const auto model = strobe.definition().onWrite;
   const uint64_t size = 16384;
   const uint64_t pinnedBefore = qvsim::dma::userPageLists();
   for (const auto& c : kHowListsGo)
   {
      SCOPED_TRACE(c.what);
      ringRunAndStopped(size);
      if (HasFatalFailure())
      {
         return;
      }
      ASSERT_GT(qvsim::dma::userPageLists(), pinnedBefore);

      // Pinned page lists at each stop command the channel receives from now on.
      std::vector<uint64_t> pinnedAtStops;
      strobe.setOnWrite(
          [&pinnedAtStops, model](qvsim::board::Register& reg,
                                  const qvsim::board::WriteEvent& event)
          {
             if ((event.data & kStopCommand) != 0)
             {
                pinnedAtStops.push_back(qvsim::dma::userPageLists());
             }
             model(reg, event);
          });
      ASSERT_EQ(rawWrite(a_, channelMap(0), kChannelStrobeId, 1), 0);
      ASSERT_TRUE(board_->dma().walking(0));
      const qvsim::SessionId other = c.how == kCloseWithAnotherOpen ? open() : 0;
      if (c.how == kClear)
      {
         EXPECT_EQ(clear(a_, 0), 0);
      }
      else
      {
         close(a_);
         a_ = 0;
      }
      expectNothingRuns();
      ASSERT_EQ(pinnedAtStops.size(), 1u);
      EXPECT_GT(pinnedAtStops[0], pinnedBefore) << "the channel stopped after its pages went";
      EXPECT_EQ(qvsim::dma::userPageLists(), pinnedBefore);
      EXPECT_EQ(board_->dma().pump(size), 0u);
      strobe.setOnWrite(model);
      channelServes(0);
      if (other != 0)
      {
         close(other);
      }
      if (a_ == 0)
      {
         a_ = open();
      }
   }
}

// Once a session's lists are gone (its clear, its close with another session open, the last
// close), a raw write of the start strobe finds the channel naming no link: the engine fails
// on an empty link and the device reads none of the link memory that was given back.
TEST_F(DmaQuiesceTest, ARawStartAfterTheListsWentTouchesNoMemory)
{
   board_->dma().setAutoRun(false);
   const uint64_t size = 16384;
   for (const auto& c : kHowListsGo)
   {
      SCOPED_TRACE(c.what);
      ringRunAndStopped(size);
      if (HasFatalFailure())
      {
         return;
      }
      // The session that writes the strobe once the lists are gone.
      qvsim::SessionId writer = c.how == kCloseWithAnotherOpen ? open() : 0;
      if (c.how == kClear)
      {
         ASSERT_EQ(clear(a_, 0), 0);
         writer = a_;
      }
      else
      {
         close(a_);
         a_ = 0;
         writer = writer != 0 ? writer : open();
      }
      qvsim::dma::clearFaults();
      {
         // The channel names no link: it ends in error at once.
         qvtest::ExpectProtocolViolations refused;
         ASSERT_EQ(rawWrite(writer, channelMap(0), kChannelStrobeId, 1), 0);
         ASSERT_EQ(refused.violations().size(), 1u);
         EXPECT_EQ(refused.violations()[0].block, "dmaEngine");
      }
      EXPECT_TRUE(qvsim::dma::faults().empty()) << qvsim::dma::faults()[0].reason;
      expectNothingRuns();
      EXPECT_EQ(board_->dma().pump(size), 0u);
      channelServes(0);
      if (a_ == 0)
      {
         a_ = writer;
      }
   }
}

// B streams a ring on channel 0 with the driver's calls while A starts circuit 2 with a raw
// write and closes: A's circuit stops with A's close, and B's stream runs on untouched (no write
// reaches its channel), moving into B's buffer. When B, the last, closes, every stream stops
// and B's pages go.
TEST_F(DmaQuiesceTest, AnotherSessionsStreamRunsOnUntilItCloses)
{
   board_->dma().setAutoRun(false);
   const uint64_t pinnedBefore = qvsim::dma::userPageLists();
   const qvsim::SessionId b = open();
   const uint64_t size = 16384;
   const uint64_t buffer = placeZeros(size);
   ASSERT_EQ(addFrom(b, 0, kRing, buffer, size), 0);
   ASSERT_EQ(start(b, 0), 0);
   board_->dma().pump(size);
   ASSERT_EQ(rawWrite(a_, circuitMap(2), kCircuitControlId, 0xFFFFFFFFu), 0);

   board_->clearLog();
   close(a_);
   a_ = 0;
   const std::vector<qvsim::board::BarAccess> written = writes();
   ASSERT_EQ(written.size(), 1u);
   EXPECT_EQ(written[0].offset, circuitControl(2));
   EXPECT_EQ(written[0].value, 0x800u);
   EXPECT_FALSE(board_->dma().transferring(2));
   EXPECT_TRUE(board_->dma().walking(0));
   EXPECT_TRUE(board_->dma().transferring(0));
   EXPECT_EQ(board_->dma().pump(size + 100), size + 100);
   EXPECT_EQ(board_->dma().transferCount(0), 2 * size + 100);
   EXPECT_TRUE(holdsStream(0, 2 * size, buffer, 100));

   close(b);
   expectNothingRuns();
   EXPECT_EQ(qvsim::dma::userPageLists(), pinnedBefore);
   a_ = open();
}

// B's close stops the channels the driver did not start while A starts channel 0 on its ring:
// the close's stop reads the channel's status (held there by the board) while A's start has
// lent its lists and waits to start the channel. The close must not take those lists back:
// A's stream then runs on lists that A's clear would free under it. The lists stay lent, the
// clear is refused, the channel writes only into A's pinned ring, and A's stop gives them back.
TEST_F(DmaQuiesceTest, ACloseDoesNotTakeBackListsLentToAStartInProgress)
{
   board_->dma().setAutoRun(false);
   qvsim::dma::clearFaults();
   auto file = std::static_pointer_cast<qvsim::board::RegisterFile>(
       board_->blockAt(channelWindow(0)));
   ASSERT_NE(file, nullptr);
   qvsim::board::Register& status = file->at(qvsim::board::dma::kStatus);
   const auto model = status.definition().onRead;
   std::atomic<bool> armed{false};
   std::thread::id closer;
   std::promise<void> reached;
   std::promise<void> release;
   std::shared_future<void> released = release.get_future().share();
   status.setOnRead(
       [&, model](qvsim::board::Register& reg)
       {
          if (armed.load() && std::this_thread::get_id() == closer)
          {
             armed = false;
             reached.set_value();
             released.wait();
          }
          if (model)
          {
             model(reg);
          }
       });
   const uint64_t size = 16384;
   const uint64_t buffer = placeZeros(size);
   const uint64_t pinnedBefore = qvsim::dma::userPageLists();
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer, size), 0);
   const qvsim::SessionId b = open();
   std::thread closing(
       [&]
       {
          closer = std::this_thread::get_id();
          armed = true;
          close(b);
       });
   ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
   std::promise<int32_t> started;
   std::thread starting([&] { started.set_value(start(a_, 0)); });
   // Time for A's start to lend its lists and reach the stream's mutex, which B's close holds.
   std::this_thread::sleep_for(std::chrono::milliseconds(200));
   release.set_value();
   closing.join();
   starting.join();
   status.setOnRead(model);
   ASSERT_EQ(started.get_future().get(), 0);

   ASSERT_TRUE(board_->dma().walking(0));
   EXPECT_EQ(clear(a_, 0), kStreamRunning) << "the lists went under a running stream";
   EXPECT_GT(qvsim::dma::userPageLists(), pinnedBefore);
   EXPECT_EQ(board_->dma().pump(size), size);
   EXPECT_TRUE(board_->dma().lastError(0).empty()) << board_->dma().lastError(0);
   EXPECT_TRUE(qvsim::dma::faults().empty());
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
   EXPECT_EQ(qvsim::dma::userPageLists(), pinnedBefore);
   expectNothingRuns();
}

// Removed with a session open: the removal's teardown stops the circuit a raw write started.
TEST_F(DmaQuiesceTest, TheRemovalStopsACircuitThatARawWriteStarted)
{
   ASSERT_EQ(rawWrite(a_, circuitMap(1), kCircuitControlId, 0xFFFFFFFFu), 0);
   ASSERT_TRUE(board_->dma().transferring(1));
   loader_->remove(deviceId_);
   expectNothingRuns();
   close(a_);
   a_ = 0;
}

}  // namespace
}  // namespace board
