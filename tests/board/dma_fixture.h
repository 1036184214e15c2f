// Streams through the ioctl road: user buffers in the sessions' simulated user memory, the DMA
// calls of the wexelTools group with their exact blocks, and the board's engine, producers,
// sink and list walker to check what arrived.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <board/dma_engine.h>
#include <board/link_walker.h>
#include <board/stream_pattern.h>
#include <qvsim/dma.h>
#include <qvsim/usermem.h>

#include "board_fixture.h"

namespace board
{

constexpr int32_t kBufferTooSmall = -52019;
constexpr int32_t kPageListFailed = -52001;
constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kNotHeld = -52006;
constexpr int32_t kStreamRunning = -1074102162;
constexpr int32_t kWrongDirection = -1074102161;
constexpr int32_t kRepeatCountZero = -1074102164;
constexpr int32_t kReadyTimeout = -1074102151;
constexpr int32_t kDoneTimeout = -1074102148;
constexpr uint32_t kFinite = 0;
constexpr uint32_t kRing = 1;
// Isolated addresses of the transmit-credit words (status, control) of channels 0 and 2.
constexpr uint16_t kCreditStatus[] = {0x1042, 0, 0x1044};
constexpr uint16_t kCreditControl[] = {0x1043, 0, 0x1045};
constexpr uint32_t kCreditStart = 1u << 16;
constexpr uint32_t kCreditStopBit = 1u << 17;

class DmaTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      qvsim::dma::clearFaults();
      a_ = open();
   }
   void TearDown() override
   {
      EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();
      BoardTest::TearDown();
   }

public:
   using BoardTest::call;
   using BoardTest::close;
   using BoardTest::loader_;
   using BoardTest::open;
   using BoardTest::placeZeros;

   int32_t addFrom(qvsim::SessionId s, uint32_t channel, uint32_t type, uint64_t address,
                   uint64_t size)
   {
      return call(s, "wexelTools_addTransferFromDevice",
                  {{"dmaChannel", channel}, {"transferKind", type}, {"dataAddress", address},
                   {"byteCount", size}})
          .status;
   }
   int32_t addTo(qvsim::SessionId s, uint32_t channel, uint32_t type, uint64_t address,
                 uint64_t size, uint32_t repeat)
   {
      return call(s, "wexelTools_addTransferToDevice",
                  {{"dmaChannel", channel}, {"transferKind", type}, {"dataAddress", address},
                   {"byteCount", size}, {"argument4", repeat}})
          .status;
   }
   int32_t start(qvsim::SessionId s, uint32_t channel, uint8_t flag = 1)
   {
      return call(s, "wexelTools_startDMA", {{"dmaChannel", channel}, {"argument1", flag}}).status;
   }
   int32_t stop(qvsim::SessionId s, uint32_t channel)
   {
      return call(s, "wexelTools_stopDMA", {{"dmaChannel", channel}}).status;
   }
   int32_t clear(qvsim::SessionId s, uint32_t channel)
   {
      return call(s, "wexelTools_clearTransfers", {{"dmaChannel", channel}}).status;
   }
   int32_t clearFifo(qvsim::SessionId s, uint32_t channel)
   {
      return call(s, "wexelTools_clearApplicationFIFO", {{"dmaChannel", channel}}).status;
   }
   uint64_t count(qvsim::SessionId s, uint32_t channel, int32_t* status = nullptr)
   {
      const Outcome o = call(s, "wexelTools_getTransferCount", {{"dmaChannel", channel}});
      if (status != nullptr)
      {
         *status = o.status;
      }
      return o.get("transferCount");
   }
   Outcome waitFor(qvsim::SessionId s, uint32_t channel, uint64_t from, uint32_t bytes,
                   uint32_t timeout)
   {
      return call(s, "wexelTools_waitUntilBytesTransferred",
                  {{"dmaChannel", channel},
                   {"referenceCount", from},
                   {"byteCount", bytes},
                   {"timeout", timeout},
                   {"timedOut", 0}});
   }
   // Session s streams a finite buffer of 4 KiB (a fresh one unless given) on channel 0 to its
   // end, stops and clears: the channel works for it.
   void streamsAFiniteBuffer(qvsim::SessionId s, uint64_t buffer = 0)
   {
      if (buffer == 0)
      {
         buffer = placeZeros(4096);
      }
      ASSERT_EQ(addFrom(s, 0, kFinite, buffer, 4096), 0);
      ASSERT_EQ(start(s, 0), 0);
      board_->dma().pump(4096);
      EXPECT_EQ(count(s, 0), 4096u);
      EXPECT_EQ(stop(s, 0), 0);
      EXPECT_TRUE(holdsStream(0, 0, buffer, 4096));
      EXPECT_EQ(clear(s, 0), 0);
   }
   // Polls the count through the ioctl road until it reaches `bytes` (or the list ended).
   uint64_t waitForCount(qvsim::SessionId s, uint32_t channel, uint64_t bytes)
   {
      uint64_t seen = 0;
      for (int i = 0; i < 200000 && seen < bytes; ++i)
      {
         seen = count(s, channel);
         if ((board_->dma().status(channel) & qvsim::board::dma::kStatusListEnd) != 0)
         {
            seen = count(s, channel);
            break;
         }
      }
      return seen;
   }
   std::vector<uint8_t> userBytes(uint64_t address, uint64_t size)
   {
      std::vector<uint8_t> bytes(size);
      EXPECT_TRUE(loader_->userSpace().read(address, bytes.data(), size));
      return bytes;
   }
   // The user buffer holds the channel's stream from `streamOffset`.
   ::testing::AssertionResult holdsStream(unsigned channel, uint64_t streamOffset,
                                          uint64_t address, uint64_t size)
   {
      const std::vector<uint8_t> bytes = userBytes(address, size);
      size_t bad = 0;
      if (qvsim::board::matchesPattern(channel, streamOffset, bytes.data(), bytes.size(), &bad))
      {
         return ::testing::AssertionSuccess();
      }
      return ::testing::AssertionFailure() << "byte " << bad << " of the buffer at 0x" << std::hex
                                           << address << " differs from the stream";
   }
   // The user buffers {address, size} of a ring, in lap order, hold the channel's stream of
   // `counted` bytes: each byte the stream at the last lap that reached it.
   ::testing::AssertionResult holdsRing(unsigned channel, uint64_t counted,
                                        const std::vector<std::pair<uint64_t, uint64_t>>& ring)
   {
      uint64_t lap = 0;
      for (const auto& buffer : ring)
      {
         lap += buffer.second;
      }
      uint64_t position = 0;
      for (size_t i = 0; i < ring.size(); ++i)
      {
         const std::vector<uint8_t> bytes = userBytes(ring[i].first, ring[i].second);
         for (uint64_t j = 0; j < bytes.size(); ++j, ++position)
         {
            const uint64_t last = (counted - 1 - position) / lap * lap + position;
            if (bytes[j] != qvsim::board::patternByte(channel, last))
            {
               return ::testing::AssertionFailure()
                      << "buffer " << i << " byte " << j << " differs from the stream";
            }
         }
      }
      return ::testing::AssertionSuccess();
   }
   // The list the channel was started on, as the board reads it.
   qvsim::board::ListShape startedList(unsigned channel)
   {
      const uint64_t window = 0x84000 + 0x2000 * channel;
      uint64_t address = 0;
      uint32_t size = 0;
      for (const qvsim::board::BarAccess& a : board_->log(window, 0x100))
      {
         if (a.write && a.offset == window + qvsim::board::dma::kLinkAddress && a.width == 8)
         {
            address = a.value;
         }
         if (a.write && a.offset == window + qvsim::board::dma::kLinkSize)
         {
            size = static_cast<uint32_t>(a.value);
         }
      }
      qvsim::board::ListShape shape;
      std::string error;
      EXPECT_TRUE(qvsim::board::walkList(address, size, &shape, &error)) << error;
      return shape;
   }
   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }
   // Whether the channel's transmit credits are stopped, as the board holds them.
   bool creditsStopped(unsigned channel)
   {
      if (channel == 1)
      {
         return (board_->nonIsolatedFpga().value(qvsim::board::niso::kTxCreditControlStatus) &
                 qvsim::board::niso::kStreamStopped) != 0;
      }
      return (mailbox().isolatedValue(kCreditStatus[channel]) & kCreditStopBit) != 0;
   }
   // The values written to the channel's isolated credit control word through the mailbox.
   std::vector<uint32_t> creditControlWrites(unsigned channel)
   {
      std::vector<uint32_t> out;
      for (const qvsim::board::MailboxTransaction& t : mailbox().transactions())
      {
         if (t.write && t.address == kCreditControl[channel])
         {
            out.push_back(t.value);
         }
      }
      return out;
   }
   std::string faultText() const
   {
      std::string text;
      for (const qvsim::dma::Fault& f : qvsim::dma::faults())
      {
         text += f.reason + "\n";
      }
      return text;
   }

   qvsim::SessionId a_ = 0;
};

}  // namespace board
