// The default subroutine package as the build embeds it: every fact the driver and the board's
// sequencer rely on.

#include <gtest/gtest.h>

#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <brenicTools/CommandWords.h>

#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>

namespace
{

using namespace brenictools;
using namespace qv5917_driver;

// The embedded LZ4 block is unpacked into 64-bit words, which are then checked against two
// parallel tables: row 0 holds start addresses, row 1 the ids at the same index. Addresses count
// words, not bytes, and a subroutine runs up to the next start, so the walk depends on ascending,
// distinct starts.
std::vector<uint64_t> decodedWords()
{
   uint64_t size = 0;
   std::memcpy(&size, qv5917_defaultSubroutineData + kSubroutineSlotDecodedSizeOffset, 8);
   std::vector<uint64_t> words(size / 8);
   const int decoded = LZ4_decompress_safe(
       reinterpret_cast<const char*>(qv5917_defaultSubroutineData + kSubroutineSlotBlockOffset),
       reinterpret_cast<char*>(words.data()),
       static_cast<int>(qv5917_defaultSubroutineData_compressedSize), static_cast<int>(size));
   // A malformed block gives a negative result, which becomes a huge unsigned value and fails
   // here.
   EXPECT_EQ(static_cast<uint64_t>(decoded), size);
   return words;
}

TEST(DefaultPackage, PublishedFacts)
{
   EXPECT_EQ(std::memcmp(qv5917_defaultSubroutineData, "LZ4\0\0\0\0\0", 8), 0);
   for (size_t i = 16; i < 32; ++i)
   {
      EXPECT_EQ(qv5917_defaultSubroutineData[i], 0u);
   }
   const std::vector<uint64_t> words = decodedWords();
   ASSERT_EQ(words.size(), 6366u);
   const uint32_t* addresses = qv5917_defaultSubroutineTables[0];
   const uint32_t* ids = qv5917_defaultSubroutineTables[1];
   // Sets drop duplicates, so a size of 272 shows that no id or start repeats.
   const std::set<uint32_t> uniqueIds(ids, ids + kDefaultSubroutineCount);
   const std::set<uint32_t> starts(addresses, addresses + kDefaultSubroutineCount);
   EXPECT_EQ(uniqueIds.size(), 272u);
   EXPECT_EQ(starts.size(), 272u);
   EXPECT_TRUE(std::is_sorted(addresses, addresses + kDefaultSubroutineCount));
   EXPECT_EQ(ids[0], 0xE45035F1u);
   EXPECT_EQ(addresses[0], 0u);
   EXPECT_EQ(ids[1], 0x6BF2E8EEu);
   EXPECT_EQ(addresses[1], 1u);
   // 0x18D9 is 6361, so the last subroutine takes words 6361 to 6365.
   EXPECT_EQ(addresses[kDefaultSubroutineCount - 1], 0x18D9u);
   const std::pair<uint32_t, uint32_t> driverRows[] = {
       {0x3EF9F06F, 0x14F}, {0xB8AE1123, 0xE6},  {0x0FAD602E, 0x106},
       {0xBED5BF2B, 0xFF},  {0xBF901527, 0x1B2}, {0x486DE645, 0x1B7},
   };
   for (const auto& [id, start] : driverRows)
   {
      const auto at = std::find(ids, ids + kDefaultSubroutineCount, id) - ids;
      // A missing id yields the table's length as its index; stopping here prevents a read past
      // the end.
      ASSERT_LT(at, 272) << std::hex << id;
      EXPECT_EQ(addresses[at], start) << std::hex << id;
   }
   const std::set<uint32_t> allowed = {0, 1, 2, 3, 6, 7, 9, 11};
   uint32_t calls = 0;
   for (uint32_t i = 0; i < kDefaultSubroutineCount; ++i)
   {
      const uint32_t end = i + 1 < kDefaultSubroutineCount ? addresses[i + 1] : 6366;
      EXPECT_EQ(words[end - 1], EndSubroutineCommand::kDefaultWord) << i;
      for (uint32_t a = addresses[i]; a < end; ++a)
      {
         EXPECT_EQ(allowed.count(opcodeOf(words[a])), 1u) << a;
         // The end word may stand only in the last position, never inside a body.
         EXPECT_TRUE(words[a] != EndSubroutineCommand::kDefaultWord || a + 1 == end) << a;
         // Only the upper half is compared, because the lower 32 bits carry the call target, which
         // must be the start of a subroutine.
         if ((words[a] >> 32) == (CallSubroutineCommand::kDefaultWord >> 32))
         {
            ++calls;
            EXPECT_EQ(starts.count(static_cast<uint32_t>(words[a])), 1u) << a;
         }
      }
   }
   EXPECT_EQ(calls, 649u);
   // 0x14F is the start listed above for id 0x3EF9F06F.
   EXPECT_EQ(words[0x14F], PostRegReadCommand().setRegAddress(0x1580).raw());
   EXPECT_EQ(words[0x150], PostRegReadCommand().setRegAddress(0x1581).raw());
}

}  // namespace
