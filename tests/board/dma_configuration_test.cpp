// Level 10 against the bridge chip's core words: 64-bit DMA enabled when the chip has it (and
// 32-bit otherwise, with a debug line), HBRCR written only when it changes, and a link size or
// channel window the DMA objects cannot work with refused at set-up.
#include <qvsdbg/qvsdbg.h>
#include <qvsim/debug.h>

#include "dma_fixture.h"

namespace board
{
namespace
{

using qvsim::board::bridge::kCoreDR;
using qvsim::board::bridge::kHbrcr;

constexpr uint32_t kDefaultCoreDR = qvsim::board::BoardConfig{}.coreDR;

class DmaConfigurationTest : public DmaTest
{
};

TEST_F(DmaConfigurationTest, SixtyFourBitBridgeGetsHbrcrOnceAndBusAddressesAbove4GiB)
{
   EXPECT_EQ(board_->value(kHbrcr), 0x8000C000u);
   const uint64_t writes = board_->writeCount(kHbrcr);
   EXPECT_EQ(writes, 1u);
   // Set up again: HBRCR already holds the bits, nothing is written.
   ASSERT_EQ(reset(a_, 15), 0);
   EXPECT_EQ(board_->writeCount(kHbrcr), writes);
   close(a_);
   a_ = open();
   const uint64_t buffer = placeZeros(8192);
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer, 8192), 0);
   for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
   {
      EXPECT_GE(segment.busAddress, 1ull << 32);
   }
   EXPECT_EQ(clear(a_, 0), 0);
}

class ThirtyTwoBitBridgeTest : public DmaTest
{
   qvsim::board::BoardConfig boardConfig() const override
   {
      qvsim::board::BoardConfig config;
      config.coreDR = kDefaultCoreDR & ~0x20u;
      return config;
   }
};

TEST_F(ThirtyTwoBitBridgeTest, UsesThirtyTwoBitDmaAndStillStreams)
{
   EXPECT_EQ(board_->value(kHbrcr), 0x80000000u);
   const uint64_t buffer = placeZeros(3 * 4096);
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer, 3 * 4096), 0);
   for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
   {
      EXPECT_LT(segment.busAddress + segment.size, 1ull << 32);
   }
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, 3 * 4096), 3u * 4096);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_TRUE(holdsStream(0, 0, buffer, 3 * 4096));
   EXPECT_EQ(clear(a_, 0), 0);
}

TEST_F(ThirtyTwoBitBridgeTest, SaysSoOnTheDebugger)
{
   const int32_t level = qvsdbg_config.printLevel;
   qvsdbg_config.printLevel = 0;
   qvsim::debug::clearOutput();
   const int32_t status = reset(a_, 15);
   qvsdbg_config.printLevel = level;
   ASSERT_EQ(status, 0);
   EXPECT_NE(qvsim::debug::takeOutput().find("using 32-bit DMA"), std::string::npos);
}

class SmallLinkBridgeTest : public DmaTest
{
   qvsim::board::BoardConfig boardConfig() const override
   {
      qvsim::board::BoardConfig config;
      config.coreDR = (kDefaultCoreDR & ~0xF000u) | 0x4000u;  // 16-byte links
      return config;
   }
};

TEST_F(SmallLinkBridgeTest, LevelTenFailsAndTheDmaCallsStayClosed)
{
   EXPECT_EQ(setupLevel(a_), 9u);
   EXPECT_EQ(reset(a_, 15), kUnexpectedValue);
   close(a_);
   a_ = open();
   int32_t status = 0;
   EXPECT_EQ(count(a_, 0, &status), 0u);
   EXPECT_EQ(status, kUnexpectedValue);  // the error that stopped set-up
}

}  // namespace
}  // namespace board
