// Channel numbers and channel bitmasks: conversions, their assertions and the two argument
// checks of a bitmask from user mode.

#include <drevantSharedSource/channels/ChannelBitmask.h>
#include <drevantSharedSource/channels/ChannelChecks.h>
#include <drevantSharedSource/channels/ChannelNumbers.h>

#include <gtest/gtest.h>

#include <string>

#include "qvtest.h"

namespace
{

using namespace drevantsharedsource;
using nQVBRALS100::tStatus;

// Checks the channel value types with tables of masks and numbers. Channel n corresponds to bit n
// of a 64-bit mask, and the tests go both ways, take off the highest bit, walk the set bits and
// turn bytes into channel indexes. Bad input is reported in two ways: the two argument checks set
// a status and keep an error already in it, while the conversions stop with an assertion, whose
// text the last test compares.
class ChannelTest : public qvtest::KernelHeapTest
{
};

TEST_F(ChannelTest, BitmaskChecksInBoardOrder)
{
   // Bit 0 is the only valid one, so 0x3 fails although it contains it. The empty mask passes the
   // first check and fails only the second; no mask here fails both.
   const struct
   {
      uint64_t mask;
      int64_t invalidBits;  // checkInvalidBitsNotSet
      int64_t empty;        // checkBitmaskNotEmpty
   } cases[] = {
       {0x1, 0, 0},           {0x0, 0, -1074117885},        {0x2, -1074117885, 0},
       {0x3, -1074117885, 0}, {1ull << 63, -1074117885, 0}, {~0ull, -1074117885, 0},
   };
   for (const auto& c : cases)
   {
      const PhysicalChannelBitmask mask(c.mask);
      // Two statuses show each check alone; the third goes through both in turn, as a caller would
      // chain them.
      tStatus s1, s2, both;
      checkInvalidBitsNotSet(mask, s1);
      checkBitmaskNotEmpty(mask, s2);
      EXPECT_EQ(s1.getCode(), c.invalidBits) << std::hex << c.mask;
      EXPECT_EQ(s2.getCode(), c.empty) << std::hex << c.mask;
      checkInvalidBitsNotSet(mask, both);
      checkBitmaskNotEmpty(mask, both);
      EXPECT_EQ(both.getCode(), c.invalidBits != 0 ? c.invalidBits : c.empty);
   }
   // The same code as an unsigned 32-bit value: -1074117885 plus 2^32.
   EXPECT_EQ(uint32_t(kStatusInvalidChannel), 0xBFFA4303u);

   // An error coming in is kept.
   tStatus failed;
   QV_SET_STATUS(failed, -52005);
   // Both masks would fail with the invalid-channel code on a fresh status, so the old code shows
   // that neither check replaced it.
   checkInvalidBitsNotSet(PhysicalChannelBitmask(uint64_t(2)), failed);
   checkBitmaskNotEmpty(PhysicalChannelBitmask(uint64_t(0)), failed);
   EXPECT_EQ(failed.getCode(), -52005);
}

TEST_F(ChannelTest, ConversionsWithinRange)
{
   EXPECT_EQ(PhysicalChannelBitmask(uint64_t(1)).convertToChannelNumber().value, 0);
   EXPECT_EQ(PhysicalChannelBitmask(1ull << 63).convertToChannelNumber().value, 63);
   EXPECT_EQ(PhysicalChannelBitmask(PhysicalChannelNumber(5)).getValue(), 0x20u);
   EXPECT_EQ(PhysicalChannelBitmask::bitOf(PhysicalChannelNumber(63)), 1ull << 63);
   // The bit of a channel is taken modulo 64.
   EXPECT_EQ(PhysicalChannelBitmask::bitOf(PhysicalChannelNumber(64)), 1u);
   // 255 modulo 64 is 63. The bitmask constructor does not wrap like this: it asserts from channel
   // 64 on.
   EXPECT_EQ(PhysicalChannelBitmask::bitOf(PhysicalChannelNumber(255)), 1ull << 63);

   const struct
   {
      uint64_t mask;
      uint8_t last;
      // The mask with its highest set bit removed: 0b1010 has last channel 3 and leaves 0b0010.
      uint64_t remainder;
   } logical[] = {{0b1010, 3, 0b0010}, {0b1, 0, 0}, {~0ull, 63, ~0ull >> 1}, {1ull << 40, 40, 0}};
   for (const auto& c : logical)
   {
      const LogicalChannelBitmask mask(c.mask);
      EXPECT_EQ(mask.getLastChannel().value, c.last);
      EXPECT_EQ(mask.withoutLastChannel().getValue(), c.remainder);
   }
   EXPECT_EQ(LogicalChannelBitmask(uint64_t(0b1011)).getChannelCount(), 3u);

   EXPECT_EQ(channelIndexFromByte(0), 0);
   // The index is half the byte, rounded down: 3 gives 1 and 255 gives 127.
   EXPECT_EQ(channelIndexFromByte(3), 1);
   EXPECT_EQ(channelIndexFromByte(255), 127);
   EXPECT_EQ(channelIndexFromNumber(2), 1);
   EXPECT_EQ(channelIndexFromNumber(255), 127);
   EXPECT_EQ(PhysicalChannelNumber(200u).value, 200);

   // The iterator visits the set bits in order.
   std::string visited;
   // Bit 63 is set, so the iterator must also stop correctly after the last possible position.
   for (ChannelBitmaskIterator bits(0x8000000000000105ull); !bits.isDone(); bits.next())
   {
      visited += std::to_string(bits.getIndex()) + " ";
   }
   EXPECT_EQ(visited, "0 2 8 63 ");
   // A start equal to the width is allowed and is done at once, although bit 0 is set; 65 asserts
   // in the next test.
   EXPECT_TRUE(ChannelBitmaskIterator(0x1, 64).isDone());
}

TEST_F(ChannelTest, OutOfRangeConversionsAssert)
{
   const struct
   {
      const char* what;
      std::function<void()> run;
      const char* assertion;
   } cases[] = {
       {"convert 6", [] { PhysicalChannelBitmask(uint64_t(6)).convertToChannelNumber(); },
        "ASSERT(getChannelCount() == 1)"},
       {"convert 0", [] { LogicalChannelBitmask(uint64_t(0)).convertToChannelNumber(); },
        "ASSERT(getChannelCount() == 1)"},
       {"bitmask of channel 64",
        []
        {
           // 64 is one past the last bit of the mask, though it is a valid channel number in
           // itself.
           PhysicalChannelBitmask mask{PhysicalChannelNumber(64)};
           (void)mask;
        },
        "ASSERT(channelNumber < channelconstants::bitmaskWidth)"},
       {"last of 0", [] { LogicalChannelBitmask(uint64_t(0)).getLastChannel(); },
        "ASSERT(getChannelCount() > 0)"},
       {"channel number 256",
        []
        {
           // Reduced to a byte, 256 becomes 0 and no longer equals the argument; 255 is the
           // largest value that fits.
           PhysicalChannelNumber n(256u);
           (void)n;
        },
        "ASSERT(static_cast<ValueType>(x) == x)"},
       {"channel number -1",
        []
        {
           // As an unsigned byte -1 becomes 255, which differs from the argument.
           LogicalChannelNumber n(-1);
           (void)n;
        },
        "ASSERT(static_cast<ValueType>(x) == x)"},
       {"start past the width",
        []
        {
           ChannelBitmaskIterator bits(1, 65);
           (void)bits;
        },
        "ASSERT(startingIndex <= channelconstants::bitmaskWidth)"},
       {"index of a done iterator", [] { ChannelBitmaskIterator(0).getIndex(); },
        "ASSERT(index < indexCount)"},
   };
   for (const auto& c : cases)
   {
      // A new record for each case, so a message from an earlier halt cannot satisfy the
      // comparison.
      qvsim::debug::HaltRecord halt;
      EXPECT_TRUE(qvtest::haltsOnce(c.run, nullptr, &halt)) << c.what;
      EXPECT_EQ(halt.message, c.assertion) << c.what;
   }

   // A 32-bit channel index that does not fit a byte prints both values.
   std::string output;
   qvsim::debug::HaltRecord halt;
   // The number is checked before it is halved: 300 is refused although 150 would fit a byte. The
   // printed 44 is 300 - 256.
   EXPECT_TRUE(qvtest::haltsOnce([] { channelIndexFromNumber(300); }, &output, &halt));
   EXPECT_EQ(halt.message, "ASSERT(static_cast<T2>(castValue),==,x)");
   EXPECT_NE(output.find("static_cast<T2>(castValue): 44"), std::string::npos) << output;
   EXPECT_NE(output.find("x: 300"), std::string::npos) << output;
}

}  // namespace
