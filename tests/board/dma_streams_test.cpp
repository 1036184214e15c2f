// Whole-road streams on the three DMA channels: user memory added through the ioctl road, the
// stream started, the bytes counted and checked against the board's producer pattern (device
// to host) or the sink's record (host to device), then stopped, cleared and closed.
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

#include "dma_fixture.h"

namespace board
{
namespace
{

using qvsim::board::dma::kStatusListEnd;

class DmaStreamTest : public DmaTest
{
};

// Channels 0 and 2 start and stop their transmit credits in the isolated FPGA through the
// mailbox; the producer moves nothing while they are stopped.
TEST_F(DmaStreamTest, MeasureChannelsRunOnlyWhileTheirIsolatedCreditsRun)
{
   board_->dma().setAutoRun(false);
   for (unsigned channel : {0u, 2u})
   {
      SCOPED_TRACE(channel);
      const uint64_t size = 256 * 1024;
      const uint64_t buffer = placeZeros(size);
      ASSERT_EQ(addFrom(a_, channel, kRing, buffer, size), 0);
      EXPECT_TRUE(creditsStopped(channel)) << "stopped from reset";
      mailbox().clearTransactions();
      ASSERT_EQ(start(a_, channel), 0);
      EXPECT_EQ(creditControlWrites(channel), std::vector<uint32_t>{kCreditStart});
      EXPECT_FALSE(creditsStopped(channel));
      board_->dma().pump(40000);
      EXPECT_EQ(board_->dma().transferCount(channel), 40000u);

      // Credits stopped under the stream: the circuit transfers, nothing moves.
      mailbox().setIsolatedValue(kCreditStatus[channel], kCreditStopBit);
      board_->dma().pump(40000);
      EXPECT_EQ(board_->dma().transferCount(channel), 40000u);
      EXPECT_TRUE(board_->dma().transferring(channel));
      // Clearing the application FIFO stops and starts the credits again; the producer begins
      // the stream anew after the FIFO reset.
      mailbox().clearTransactions();
      ASSERT_EQ(clearFifo(a_, channel), 0);
      EXPECT_EQ(creditControlWrites(channel),
                (std::vector<uint32_t>{kCreditStopBit, kCreditStart}));
      board_->dma().pump(30000);
      EXPECT_EQ(board_->dma().transferCount(channel), 70000u);
      EXPECT_TRUE(holdsStream(channel, 0, buffer, 40000));
      EXPECT_TRUE(holdsStream(channel, 0, buffer + 40000, 30000));

      mailbox().clearTransactions();
      ASSERT_EQ(stop(a_, channel), 0);
      EXPECT_EQ(creditControlWrites(channel), std::vector<uint32_t>{kCreditStopBit});
      EXPECT_TRUE(creditsStopped(channel));
      EXPECT_EQ(clear(a_, channel), 0);
   }
   close(a_);
}

TEST_F(DmaStreamTest, FiniteListOnChannelZeroDeliversTheProducersStreamByteForByte)
{
   // Three buffers: one that starts 100 bytes into a page, one of several physical runs, one
   // short one.
   const uint64_t sizes[] = {3 * 4096 + 100, 64 * 1024, 10000};
   const uint64_t heldAtOpen = sessionOf(a_)->getCleanupOperationComposite()->size();
   uint64_t addresses[3];
   uint64_t total = 0;
   for (int i = 0; i < 3; ++i)
   {
      addresses[i] = placeZeros(sizes[i] + 4096) + (i == 0 ? 100 : 0);
      ASSERT_EQ(addFrom(a_, 0, kFinite, addresses[i], sizes[i]), 0);
      total += sizes[i];
   }
   board_->clearLog();
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, total), total);
   EXPECT_NE(board_->dma().status(0) & kStatusListEnd, 0u);

   // The list as the board walks it: one finite chain, the last link marked last.
   const qvsim::board::ListShape shape = startedList(0);
   ASSERT_FALSE(shape.links.empty());
   EXPECT_FALSE(shape.ring);
   EXPECT_NE(shape.links.back().flags & qvsim::board::link::kLastFlag, 0u);
   uint64_t listed = 0;
   for (const qvsim::board::LinkEntry& e : qvsim::board::transfers(shape))
   {
      listed += e.size;
      EXPECT_LT(e.size, 1ull << 32);
      EXPECT_GE(e.address, 1ull << 32) << "64-bit DMA places bus addresses above 4 GiB";
   }
   EXPECT_EQ(listed, total);

   // Start order on the bridge: first link, start command, then the stream circuit.
   using Write = std::pair<uint64_t, uint64_t>;
   std::vector<Write> order;
   for (const qvsim::board::BarAccess& a : board_->log(0x84000, 0x2000))
   {
      if (a.write && a.offset != 0x84000 + 0x48)
      {
         order.push_back({a.offset - 0x84000, a.value});
      }
   }
   const std::vector<Write> startWrites = {
       {0x50, shape.links.front().bytesInUse}, {0x58, 5}, {0x800, 4}, {0x800, 1}, {0x800, 0x100}};
   ASSERT_GE(order.size(), startWrites.size());
   EXPECT_EQ(std::vector<Write>(order.begin(), order.begin() + 5), startWrites);

   ASSERT_EQ(stop(a_, 0), 0);
   uint64_t offset = 0;
   for (int i = 0; i < 3; ++i)
   {
      EXPECT_TRUE(holdsStream(0, offset, addresses[i], sizes[i])) << i;
      offset += sizes[i];
   }
   EXPECT_EQ(clear(a_, 0), 0);
   EXPECT_EQ(sessionOf(a_)->getCleanupOperationComposite()->size(), heldAtOpen);
   close(a_);
}

// A finite list that ran, was stopped and then grew by further links (no clear between) runs
// whole on the next start: its old tail no longer ends the list.
TEST_F(DmaStreamTest, AFiniteListThatGrewAfterItsRunRunsWholeOnTheRestart)
{
   const uint64_t firstSize = 4096;
   const uint64_t first = placeZeros(firstSize);
   ASSERT_EQ(addFrom(a_, 0, kFinite, first, firstSize), 0);
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, firstSize), firstSize);
   ASSERT_EQ(stop(a_, 0), 0);
   // One physical run per page: 40 transfers, more than the 512-byte head link holds.
   const uint32_t runPages = qvsim::dma::physicalRunPages();
   qvsim::dma::setPhysicalRunPages(1);
   const uint64_t grownSize = 40 * 4096;
   const uint64_t grown = placeZeros(grownSize);
   qvsim::dma::setPhysicalRunPages(runPages);
   ASSERT_EQ(addFrom(a_, 0, kFinite, grown, grownSize), 0);

   board_->clearLog();
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, firstSize + grownSize), firstSize + grownSize);
   EXPECT_EQ(board_->dma().status(0) & qvsim::board::dma::kStatusError, 0u);
   const qvsim::board::ListShape shape = startedList(0);
   EXPECT_FALSE(shape.ring);
   EXPECT_GE(shape.links.size(), 2u);
   uint64_t listed = 0;
   for (const qvsim::board::LinkEntry& e : qvsim::board::transfers(shape))
   {
      listed += e.size;
   }
   EXPECT_EQ(listed, firstSize + grownSize);
   ASSERT_EQ(stop(a_, 0), 0);
   EXPECT_TRUE(holdsStream(0, 0, first, firstSize));
   EXPECT_TRUE(holdsStream(0, firstSize, grown, grownSize));
   EXPECT_EQ(clear(a_, 0), 0);
   close(a_);
}

TEST_F(DmaStreamTest, RingOnChannelZeroRunsSeveralLaps)
{
   const uint64_t sizes[] = {12 * 1024, 5000};
   const uint64_t lap = sizes[0] + sizes[1];
   uint64_t addresses[2];
   for (int i = 0; i < 2; ++i)
   {
      addresses[i] = placeZeros(sizes[i]);
      ASSERT_EQ(addFrom(a_, 0, kRing, addresses[i], sizes[i]), 0);
   }
   ASSERT_EQ(start(a_, 0), 0);
   const uint64_t moved = waitForCount(a_, 0, 7 * lap + 123);
   EXPECT_GE(moved, 7 * lap + 123);
   const qvsim::board::ListShape shape = startedList(0);
   EXPECT_TRUE(shape.ring);
   EXPECT_GE(shape.links.size(), 2u);
   ASSERT_EQ(stop(a_, 0), 0);
   const uint64_t counted = count(a_, 0);
   EXPECT_EQ(board_->dma().transferCount(0), counted);
   EXPECT_TRUE(holdsRing(0, counted, {{addresses[0], sizes[0]}, {addresses[1], sizes[1]}}));
   EXPECT_EQ(clear(a_, 0), 0);
   close(a_);
}

// A ring that ran, was stopped and then grew by another buffer (no clear between) runs its
// buffers in the order they were added on the next start: one lap is each buffer once, however
// the first run spread the ring over its links.
TEST_F(DmaStreamTest, ARingThatGrewAfterItsRunLapsOverEveryBufferInOrder)
{
   board_->dma().setAutoRun(false);
   const std::pair<uint64_t, uint64_t> first = {placeZeros(4096), 4096};
   ASSERT_EQ(addFrom(a_, 0, kRing, first.first, first.second), 0);
   ASSERT_EQ(start(a_, 0), 0);
   board_->dma().pump(3 * first.second);
   ASSERT_EQ(stop(a_, 0), 0);
   const std::pair<uint64_t, uint64_t> second = {placeZeros(8192), 8192};
   ASSERT_EQ(addFrom(a_, 0, kRing, second.first, second.second), 0);

   board_->clearLog();
   ASSERT_EQ(start(a_, 0), 0);
   const uint64_t lap = first.second + second.second;
   board_->dma().pump(3 * lap + 5000);
   const qvsim::board::ListShape shape = startedList(0);
   EXPECT_TRUE(shape.ring);
   uint64_t listed = 0;
   for (const qvsim::board::LinkEntry& e : qvsim::board::transfers(shape))
   {
      listed += e.size;
   }
   EXPECT_EQ(listed % lap, 0u) << "one lap of the links moves whole rounds of both buffers";
   ASSERT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(count(a_, 0), 3 * lap + 5000);
   EXPECT_TRUE(holdsRing(0, 3 * lap + 5000, {first, second}));
   EXPECT_EQ(clear(a_, 0), 0);
   close(a_);
}

// With the engine off, a read of the count through the ioctl road moves up to 256 KiB first,
// unless count reads are made still: then only pump() moves bytes.
TEST_F(DmaStreamTest, CountReadsMoveBytesOnlyWhileTheBoardSaysSo)
{
   board_->dma().setAutoRun(false);
   const uint64_t size = 1 << 20;
   ASSERT_EQ(addFrom(a_, 0, kRing, placeZeros(size), size), 0);
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(count(a_, 0), 256u * 1024);
   board_->dma().setCountReadsMove(false);
   EXPECT_EQ(count(a_, 0), 256u * 1024);
   board_->dma().pump(4096);
   EXPECT_EQ(count(a_, 0), 256u * 1024 + 4096);
   board_->dma().setCountReadsMove(true);
   EXPECT_EQ(count(a_, 0), 512u * 1024 + 4096);
   ASSERT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
   close(a_);
}

// The board's engine copies its batches (1 MiB a channel) off the board's lock: a stop that
// returned leaves no copy behind it. After each stop the count stays, no byte past the count
// was written (the first round starts the stream at its first byte: each byte holds the lap
// that the count says reached it last, or zero), and the buffer is unpinned at once (the
// fixture checks that the engine met no unmapped memory).
TEST_F(DmaStreamTest, AStopLeavesNoCopyOfTheEngineBehind)
{
   constexpr uint64_t kSize = (16ull << 20) + 5000;  // laps fall on different stream bytes
   for (uint64_t round = 0; round < 4; ++round)
   {
      SCOPED_TRACE(round);
      const uint64_t buffer = placeZeros(kSize);
      ASSERT_EQ(addFrom(a_, 0, kRing, buffer, kSize), 0);
      ASSERT_EQ(start(a_, 0), 0);
      // Let the engine thread move bytes, some of them while the stop comes.
      const uint64_t target = (round + 1) * (1ull << 20) + round * 4096;
      while (board_->dma().transferCount(0) < target)
      {
         std::this_thread::yield();
      }
      ASSERT_EQ(stop(a_, 0), 0);
      const uint64_t counted = board_->dma().transferCount(0);
      ASSERT_EQ(clear(a_, 0), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(board_->dma().transferCount(0), counted);
      const std::vector<uint8_t> bytes = userBytes(buffer, kSize);
      for (uint64_t j = 0; j < kSize; ++j)
      {
         if (round == 0)
         {
            const uint8_t expected =
                j < counted ? qvsim::board::patternByte(0, (counted - 1 - j) / kSize * kSize + j)
                            : 0;
            ASSERT_EQ(bytes[j], expected) << "byte " << j << " of " << counted << " counted";
         }
         else if (j >= counted)
         {
            ASSERT_EQ(bytes[j], 0) << "byte " << j << " past the " << counted << " counted";
         }
      }
   }
   close(a_);
}

TEST_F(DmaStreamTest, FiniteThenRingOnChannelTwo)
{
   const uint64_t head = 8 * 1024 + 8;
   const uint64_t ring = 4096;
   const uint64_t finiteBuffer = placeZeros(head);
   const uint64_t ringBuffer = placeZeros(ring);
   ASSERT_EQ(addFrom(a_, 2, kFinite, finiteBuffer, head), 0);
   ASSERT_EQ(addFrom(a_, 2, kRing, ringBuffer, ring), 0);
   ASSERT_EQ(start(a_, 2), 0);
   EXPECT_GE(waitForCount(a_, 2, head + 5 * ring + 17), head + 5 * ring + 17);
   const qvsim::board::ListShape shape = startedList(2);
   EXPECT_TRUE(shape.ring);
   EXPECT_GE(shape.ringStart, 1u) << "the finite part runs once before the ring";
   for (size_t i = 0; i < shape.links.size(); ++i)
   {
      EXPECT_EQ(shape.links[i].flags & qvsim::board::link::kPairFlag, 0u) << i;
   }
   ASSERT_EQ(stop(a_, 2), 0);
   const uint64_t counted = count(a_, 2);
   EXPECT_TRUE(holdsStream(2, 0, finiteBuffer, head));
   const std::vector<uint8_t> bytes = userBytes(ringBuffer, ring);
   for (uint64_t j = 0; j < ring; ++j)
   {
      const uint64_t last = head + (counted - 1 - head - j) / ring * ring + j;
      ASSERT_EQ(bytes[j], qvsim::board::patternByte(2, last)) << j;
   }
   EXPECT_EQ(clear(a_, 2), 0);
   close(a_);
}

TEST_F(DmaStreamTest, ChannelOneMovesUserMemoryToTheSink)
{
   std::vector<uint8_t> data(3 * 4096 + 777);
   for (size_t i = 0; i < data.size(); ++i)
   {
      data[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
   }
   const uint64_t buffer = place(data.data(), data.size());
   ASSERT_EQ(addTo(a_, 1, kFinite, buffer, data.size(), 3), 0);
   ASSERT_EQ(start(a_, 1), 0);
   // The non-isolated credits run while the stream does.
   EXPECT_EQ(board_->nonIsolatedFpga().value(qvsim::board::niso::kTxCreditControlStatus) &
                 qvsim::board::niso::kStreamStopped,
             0u);
   EXPECT_EQ(waitForCount(a_, 1, 3 * data.size()), 3 * data.size());
   ASSERT_EQ(stop(a_, 1), 0);
   EXPECT_NE(board_->nonIsolatedFpga().value(qvsim::board::niso::kTxCreditControlStatus) &
                 qvsim::board::niso::kStreamStopped,
             0u);
   std::vector<uint8_t> expected;
   for (int r = 0; r < 3; ++r)
   {
      expected.insert(expected.end(), data.begin(), data.end());
   }
   EXPECT_EQ(board_->dma().sinkBytes(), expected);
   EXPECT_EQ(clear(a_, 1), 0);
   close(a_);
}

TEST_F(DmaStreamTest, ClearingTheApplicationFifoKeepsTheChannelCounting)
{
   const uint64_t buffer = placeZeros(8192);
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer, 8192), 0);
   ASSERT_EQ(start(a_, 0), 0);
   const uint64_t before = waitForCount(a_, 0, 20000);
   const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
   EXPECT_EQ(clearFifo(a_, 0), 0);
   EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets + 1);
   EXPECT_GT(waitForCount(a_, 0, before + 20000), before);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
}

TEST_F(DmaStreamTest, ClosingASessionMidStreamReleasesEverything)
{
   const uint64_t buffer = placeZeros(16384);
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer, 16384), 0);
   ASSERT_EQ(start(a_, 0), 0);
   waitForCount(a_, 0, 50000);
   const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
   EXPECT_FALSE(creditsStopped(0));
   close(a_);
   EXPECT_FALSE(board_->dma().walking(0));
   EXPECT_FALSE(board_->dma().transferring(0));
   EXPECT_TRUE(creditsStopped(0));
   EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets + 1);
   EXPECT_TRUE(qvsim::dma::mappedSegments().size() <= 8u) << "only link memory stays mapped";
   // Another session can stream on the channel at once.
   const qvsim::SessionId b = open();
   const uint64_t other = placeZeros(4096);
   ASSERT_EQ(addFrom(b, 0, kFinite, other, 4096), 0);
   ASSERT_EQ(start(b, 0), 0);
   EXPECT_EQ(waitForCount(b, 0, 4096), 4096u);
   EXPECT_EQ(stop(b, 0), 0);
   EXPECT_TRUE(holdsStream(0, 0, other, 4096));
   close(b);
}

TEST_F(DmaStreamTest, BoardResetMidStreamStopsAndReleasesEveryStream)
{
   const uint64_t from = placeZeros(16384);
   const uint64_t debug = placeZeros(16384);
   std::vector<uint8_t> data(8192, 0x5A);
   const uint64_t to = place(data.data(), data.size());
   ASSERT_EQ(addFrom(a_, 0, kRing, from, 16384), 0);
   ASSERT_EQ(addTo(a_, 1, kRing, to, data.size(), 2), 0);
   const qvsim::SessionId other = open();
   ASSERT_EQ(addFrom(other, 2, kRing, debug, 16384), 0);
   ASSERT_EQ(start(a_, 0), 0);
   ASSERT_EQ(start(a_, 1), 0);
   ASSERT_EQ(start(other, 2), 0);
   waitForCount(a_, 0, 40000);
   waitForCount(other, 2, 40000);
   uint64_t fifoResets[3];
   for (unsigned channel = 0; channel < 3; ++channel)
   {
      EXPECT_FALSE(creditsStopped(channel)) << channel;
      fifoResets[channel] = board_->nonIsolatedFpga().fifo(channel).resets();
   }
   board_->clearLog();
   const qvsim::SessionId resetter = open();
   ASSERT_EQ(reset(resetter, 15), 0);
   // Both sessions' cleanups ran before the DMA objects went: each stream's credits stopped
   // (channels 0 and 2 through the isolated mailbox), its channel stopped by the stop command
   // and its FIFO reset.
   for (unsigned channel = 0; channel < 3; ++channel)
   {
      SCOPED_TRACE(channel);
      EXPECT_FALSE(board_->dma().walking(channel));
      EXPECT_FALSE(board_->dma().transferring(channel));
      EXPECT_TRUE(creditsStopped(channel));
      EXPECT_EQ(board_->nonIsolatedFpga().fifo(channel).resets(), fifoResets[channel] + 1);
      // Writes to the channel's control (0x54) and operation (0x58) words.
      const uint64_t window = 0x84000 + 0x2000 * channel;
      std::vector<std::pair<uint64_t, uint64_t>> writes;
      for (const qvsim::board::BarAccess& a : board_->log(window + 0x54, 8))
      {
         if (a.write)
         {
            writes.push_back({a.offset - window, a.value});
         }
      }
      // The session's stop, then only the rebuilt channel's reset (control 1, stop, control
      // 2): the destruction found no transfer in progress.
      const std::vector<std::pair<uint64_t, uint64_t>> expected = {
          {0x58, 2}, {0x54, 1}, {0x58, 2}, {0x54, 2}};
      EXPECT_EQ(writes, expected);
   }
   // The user pages were unpinned with the DMA objects: only link memory stays mapped.
   for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
   {
      EXPECT_FALSE(segment.fromDevice);
   }
   EXPECT_EQ(start(a_, 0), kSessionInvalid);
   // The rebuilt objects stream again.
   const qvsim::SessionId b = open();
   ASSERT_EQ(addFrom(b, 0, kFinite, from, 4096), 0);
   ASSERT_EQ(start(b, 0), 0);
   EXPECT_EQ(waitForCount(b, 0, 4096), 4096u);
   EXPECT_EQ(stop(b, 0), 0);
   close(b);
   close(resetter);
   close(other);
   close(a_);
}

}  // namespace
}  // namespace board
