// Registration configuration: word form, derivation and the checks on its inputs.

#include <qvRegiTools/RegiConfig.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "qvtest.h"

namespace
{

using qvregitools::RegiConfig;

class RegiConfigTest : public qvtest::KernelHeapTest
{
};

TEST_F(RegiConfigTest, WordRoundTrip)
{
   // The eight words cover each combination of the three bits. Bit 0 is writeDestination, bit 1
   // readSource and bit 2 writeCaching, so 5 gives 1, 0, 1.
   for (uint32_t word = 0; word < 8; ++word)
   {
      const RegiConfig config(word);
      EXPECT_EQ(config.writeDestination, int32_t(word & 1)) << word;
      EXPECT_EQ(config.readSource, int32_t((word >> 1) & 1)) << word;
      EXPECT_EQ(config.writeCaching, int32_t((word >> 2) & 1)) << word;
      EXPECT_EQ(config.isWriteDestinationSet(), (word & 1) != 0);
      EXPECT_EQ(config.isReadSourceSet(), (word & 2) != 0);
      EXPECT_EQ(config.isWriteCachingSet(), (word & 4) != 0);
      EXPECT_EQ(config.toU32(), word);
   }
   EXPECT_EQ(RegiConfig(5u), RegiConfig(1, 0, 1));
   EXPECT_EQ(RegiConfig(), RegiConfig(0u));
   EXPECT_NE(RegiConfig(5u), RegiConfig(4u));

   // Only 1 sets a bit.
   RegiConfig odd;
   odd.writeDestination = 2;
   odd.readSource = -1;
   odd.writeCaching = 1;
   // The 2 and the -1 are not taken as set, which leaves writeCaching alone with its bit value of
   // 4.
   EXPECT_EQ(odd.toU32(), 4u);
   EXPECT_FALSE(odd.isWriteDestinationSet());
}

TEST_F(RegiConfigTest, WordWithHighBitsAsserts)
{
   alignas(RegiConfig) unsigned char storage[sizeof(RegiConfig)];
   // The nonzero fill shows that the zeros found below were written by the constructor. Placement
   // into raw storage keeps the bytes readable after the halt.
   std::memset(storage, 0xa5, sizeof(storage));
   qvsim::debug::HaltRecord halt;
   // 8 is the smallest word with a bit outside the mask: 8 | 7 is 15, not 7.
   EXPECT_TRUE(qvtest::haltsOnce([&] { new (storage) RegiConfig(8u); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT((fromU32 | 0x7) == 0x7)");
   const RegiConfig* config = reinterpret_cast<const RegiConfig*>(storage);
   EXPECT_EQ(config->writeDestination, 0);
   EXPECT_EQ(config->readSource, 0);
   EXPECT_EQ(config->writeCaching, 0);
}

TEST_F(RegiConfigTest, KeepPreviousIsRefusedWithoutAPrevious)
{
   struct Case
   {
      int32_t writeDestination, readSource, writeCaching;
      const char* assertion;
   };
   // In these arguments -1 means "keep the previous value". The second row has it in two places
   // and expects the message for readSource, so that field is reported ahead of writeCaching.
   const Case cases[] = {
       {-1, 0, 1, "ASSERT(writeDestination != writeDestinationKeepPrevConfiguration)"},
       {1, -1, -1, "ASSERT(readSource != readSourceKeepPrevConfiguration)"},
       {0, 1, -1, "ASSERT(writeCaching != writeCachingKeepPrevConfiguration)"},
   };
   for (const Case& c : cases)
   {
      alignas(RegiConfig) unsigned char storage[sizeof(RegiConfig)];
      qvsim::debug::HaltRecord halt;
      EXPECT_TRUE(qvtest::haltsOnce(
          [&] { new (storage) RegiConfig(c.writeDestination, c.readSource, c.writeCaching); },
          nullptr, &halt));
      EXPECT_EQ(halt.message, c.assertion);
   }
}

TEST_F(RegiConfigTest, DeriveFromPrevious)
{
   const RegiConfig previous(1, 0, 1);
   // Both -1 arguments take over the 1 of the previous configuration, while readSource changes
   // from 0 to 1.
   EXPECT_EQ(RegiConfig(previous, -1, 1, -1), RegiConfig(1, 1, 1));
   EXPECT_EQ(RegiConfig(previous, -1, -1, -1), previous);
   // A 0 is a value of its own and replaces the previous 1; it does not mean "keep".
   EXPECT_EQ(RegiConfig(previous, 0, 1, 0), RegiConfig(0, 1, 0));
}

}  // namespace
