// The hardware-error calls through the ioctl road on a board at level 15: errors injected into
// the non-isolated board's and the isolated channel's error blocks latch (both blocks are
// enabled at power-up) and come back as the 32-byte report's exact bytes, as the check's
// public code, and go again after a clear.
#include <array>
#include <cstring>

#include <board/board.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <qvsim/heap.h>
#include <qvsim/usermem.h>

#include "board_fixture.h"

namespace board
{
namespace
{

constexpr int32_t kHardwareFault = -1074116981;

class HardwareErrorsTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      session_ = open();
      ASSERT_EQ(call(session_, "dravk_reserveResources", {{"resources", 1}}).status, 0);
   }

   qvsim::board::OccurrenceBlock& nisoBlock()
   {
      return board_->nonIsolatedFpga().occurrences();
   }
   qvsim::board::OccurrenceBlock& channelBlock()
   {
      return board_->nonIsolatedFpga().isoChannelOccurrences();
   }
   // Latches id on the input the board's input map gives it.
   template <class Map>
   void inject(qvsim::board::OccurrenceBlock& block, uint16_t id)
   {
      nQVBRALS100::tStatus status;
      const Map map;
      block.injectError(map.errorToInput(id, status), id);
      ASSERT_EQ(status.getCode(), 0);
   }

   // The report through tavik_getHardwareErrors.
   std::array<uint8_t, 32> report(int32_t expectedStatus = 0)
   {
      const uint64_t buffer = placeZeros(32);
      const Outcome outcome =
          call(session_, "tavik_getHardwareErrors", {{"bufferAddress", buffer}, {"bufferSize", 32}});
      EXPECT_EQ(outcome.status, expectedStatus);
      std::array<uint8_t, 32> bytes{};
      EXPECT_TRUE(loader_->userSpace().read(buffer, bytes.data(), bytes.size()));
      return bytes;
   }
   int32_t check(uint64_t mask)
   {
      return call(session_, "hwCondition_checkBoardAndChannelBasedHardwareErrors",
                  {{"channelMask", mask}})
          .status;
   }

   qvsim::SessionId session_ = 0;
};

TEST_F(HardwareErrorsTest, NothingLatchedGivesAnEmptyReportWithValidChannelFields)
{
   std::array<uint8_t, 32> expected{};
   expected[26] = 1;
   EXPECT_EQ(report(), expected);
   EXPECT_EQ(check(1), 0);
}

TEST_F(HardwareErrorsTest, LatchedBoardErrorsFillTheBoardFieldsOnly)
{
   inject<qv5917_driver::NisoBoardErrorMuxInputMap>(nisoBlock(), 662);
   inject<qv5917_driver::NisoBoardErrorMuxInputMap>(nisoBlock(), 674);
   inject<qv5917_driver::IsoChannelErrorMuxInputMap>(channelBlock(), 770);
   std::array<uint8_t, 32> expected{};
   expected[0] = 662 & 0xFF;
   expected[1] = 662 >> 8;
   expected[2 + 18] = 1u << 6;  // 662 - 512 = 150
   expected[2 + 20] = 1u << 2;  // 674 - 512 = 162
   EXPECT_EQ(report(), expected);
   // A board error wins over the channel's.
   EXPECT_EQ(check(1), -1074118448);
}

TEST_F(HardwareErrorsTest, LatchedChannelErrorsFillTheChannelFields)
{
   inject<qv5917_driver::IsoChannelErrorMuxInputMap>(channelBlock(), 770);
   inject<qv5917_driver::IsoChannelErrorMuxInputMap>(channelBlock(), 778);
   std::array<uint8_t, 32> expected{};
   expected[26] = 1;
   expected[28] = 770 & 0xFF;
   expected[29] = 770 >> 8;
   expected[30] = 1u << 2;  // 770 - 768
   expected[31] = 1u << 2;  // 778 - 768 = 10
   EXPECT_EQ(report(), expected);
   EXPECT_EQ(check(0), 0) << "mask 0 checks only the board";
   EXPECT_EQ(check(1), -1074118561);

   // The clear empties the channel's latches (and waits for the clearing program).
   EXPECT_EQ(call(session_, "hwCondition_clearChannelBasedHardwareErrors", {{"channelMask", 1}})
                 .status,
             0);
   std::array<uint8_t, 32> clean{};
   clean[26] = 1;
   EXPECT_EQ(report(), clean);
   EXPECT_EQ(check(1), 0);
}

// IDs outside a bitset's range set no bit anywhere: the board's ID 16 and IDs the channel's
// bits cannot hold (a stray 0x3FF would otherwise land 31 bytes past the channel bitset).
TEST_F(HardwareErrorsTest, IdsOutsideTheReportRangesSetNoBit)
{
   inject<qv5917_driver::NisoBoardErrorMuxInputMap>(nisoBlock(), 16);
   std::array<uint8_t, 32> expected{};
   expected[0] = 16;
   EXPECT_EQ(report(), expected);

   nisoBlock().reset();
   channelBlock().injectError(0, 0x3FF);
   channelBlock().injectError(1, 700);
   std::array<uint8_t, 32> channelOnly{};
   channelOnly[26] = 1;
   channelOnly[28] = 0xFF;
   channelOnly[29] = 0x03;
   EXPECT_EQ(report(), channelOnly);
   EXPECT_EQ(check(1), kHardwareFault) << "an ID without a public code";
}

TEST_F(HardwareErrorsTest, TheReportNeedsA32ByteBuffer)
{
   const uint64_t buffer = placeZeros(40);
   for (const auto& [address, size] : {std::pair<uint64_t, uint64_t>{0, 32}, {buffer, 31},
                                       {buffer, 33}, {buffer, 0}})
   {
      const uint64_t accesses = boardAccesses();
      EXPECT_EQ(call(session_, "tavik_getHardwareErrors",
                     {{"bufferAddress", address}, {"bufferSize", size}})
                    .status,
                kInvalidParameter);
      EXPECT_EQ(boardAccesses(), accesses) << "nothing read";
   }
}

}  // namespace
}  // namespace board
