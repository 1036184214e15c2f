// The kernel layer's record of double fetches: within one callback of a thread, a copy from user
// memory over bytes the callback copied in before is reported once, with both ranges and both
// copies' callers, and the handler runs before the second copy reads the bytes.
#include <qvoxm/usermem.h>
#include <qvsim/double_fetch.h>
#include <qvsim/usermem.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "double_fetch_check.h"
#include "kal_fixture.h"

namespace
{

constexpr uint64_t kPage = 4096;

class DoubleFetchTest : public KalTest
{
protected:
   void SetUp() override
   {
      KalTest::SetUp();
      qvsim::clearDoubleFetchReports();
   }
   void TearDown() override
   {
      qvsim::clearDoubleFetchReports();
      KalTest::TearDown();
   }

   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope{&space};

   int32_t in(uint64_t address, uint32_t size)
   {
      uint8_t bytes[64] = {};
      return nQVOXM100_replicateInboundIOControlBuffer(bytes, address, size);
   }
};

// Which copies of one callback overlap an earlier one: each case copies its ranges in order (as
// offsets into a fresh two-page mapping) and names the copy reported, if any.
TEST_F(DoubleFetchTest, ACopyOverBytesTheCallbackCopiedInBeforeIsReportedOnce)
{
   struct Copy
   {
      uint64_t offset;
      uint32_t size;
      bool fails = false;  // runs past the mapping: reads nothing, and is forgotten
   };
   struct Case
   {
      const char* name;
      std::vector<Copy> copies;
      int reported;                       // the index of the copy reported, or -1
      std::vector<uint64_t> starts = {};  // where the copies before it began, if reported
   };
   const Case cases[] = {
       {"the same range twice", {{0, 32}, {0, 32}}, 1, {0}},
       {"a field of a block copied whole", {{0, 32}, {16, 8}}, 1, {0}},
       {"a block over its header", {{8, 8}, {0, 64}}, 1, {8}},
       {"the last byte again", {{0, 32}, {31, 1}}, 1, {0}},
       {"blocks side by side", {{0, 32}, {32, 32}, {64, 8}}, -1},
       {"a block that runs into the one after it", {{0, 13}, {13, 8}, {9, 32}}, 2, {0, 13}},
       {"a failed copy that continued a range",
        {{2 * kPage - 64, 32},
         {2 * kPage - 32, 64, true},
         {2 * kPage - 32, 8},
         {2 * kPage - 28, 4}},
        3,
        {2 * kPage - 64, 2 * kPage - 32}},
       {"a copy after a gap", {{0, 8}, {16, 8}, {8, 8}}, -1},
       {"an empty copy inside a block", {{0, 32}, {8, 0}}, -1},
       {"an earlier range after others", {{0, 8}, {100, 8}, {200, 8}, {4, 2}}, 3, {0, 100, 200}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const uint64_t address = space.map(2 * kPage);
      qvtest::ExpectDoubleFetches expected;
      {
         qvsim::CallbackScope callback("ioctl", 0x40108003u);
         for (const Copy& copy : c.copies)
         {
            EXPECT_EQ(in(address + copy.offset, copy.size) != 0, copy.fails);
         }
      }
      const auto fetches = qvsim::doubleFetchReports();
      qvsim::clearDoubleFetchReports();
      EXPECT_EQ(expected.fetches().size(), fetches.size());
      if (c.reported < 0)
      {
         EXPECT_TRUE(fetches.empty()) << fetches.front().describe();
         continue;
      }
      ASSERT_EQ(fetches.size(), 1u);
      const Copy& second = c.copies[c.reported];
      EXPECT_EQ(fetches[0].callback, "ioctl 0x40108003");
      EXPECT_EQ(fetches[0].address, address + second.offset);
      EXPECT_EQ(fetches[0].size, second.size);
      EXPECT_NE(fetches[0].earlierSite, nullptr);
      // Every range copied before, in order: the record's, with side-by-side copies as one.
      ASSERT_FALSE(fetches[0].copiedBefore.empty());
      EXPECT_EQ(fetches[0].copiedBefore.front().first, address + c.copies[0].offset);
      // and where each copy began, joined ones included.
      std::vector<uint64_t> starts;
      for (const uint64_t offset : c.starts)
      {
         starts.push_back(address + offset);
      }
      EXPECT_EQ(fetches[0].copyStarts, starts);
      for (const auto& range : fetches[0].copiedBefore)
      {
         EXPECT_NE(std::find(starts.begin(), starts.end(), range.first), starts.end());
      }
      EXPECT_TRUE(fetches[0].copyStartsComplete);
      EXPECT_FALSE(fetches[0].stack.empty());
      EXPECT_NE(fetches[0].describe().find("ioctl 0x40108003 copies in"), std::string::npos)
          << fetches[0].describe();
      space.unmap(address);
   }
}

// The record belongs to one callback of one thread: outside a callback, in the next callback,
// on another thread, and after a copy that failed (nothing was read), nothing is reported; nor
// for a copy over a range copied before that fails (it runs past the mapping's end, or the
// mapping lost its read access), since it reads nothing.
TEST_F(DoubleFetchTest, OnlyCopiesOfOneCallbackOnOneThreadCount)
{
   const uint64_t address = space.map(kPage);
   const uint64_t noAccess = space.map(kPage);
   space.protect(noAccess, qvsim::UserSpace::Access::None);
   EXPECT_EQ(in(address, 32), 0);
   EXPECT_EQ(in(address, 32), 0);  // no callback runs
   {
      qvsim::CallbackScope callback("read");
      EXPECT_EQ(in(address, 32), 0);
   }
   {
      qvsim::CallbackScope callback("read");
      EXPECT_EQ(in(address, 32), 0);
      std::thread other(
          [&]
          {
             qvsim::UserSpace::Scope otherScope(&space);
             qvsim::CallbackScope otherCallback("ioctl", 1);
             EXPECT_EQ(in(address, 32), 0);
          });
      other.join();
      EXPECT_NE(in(noAccess, 32), 0);
      EXPECT_NE(in(noAccess, 32), 0);
      EXPECT_NE(in(address + 16, kPage), 0);
      space.protect(address, qvsim::UserSpace::Access::None);
      EXPECT_NE(in(address, 32), 0);
      space.protect(address, qvsim::UserSpace::Access::ReadWrite);
   }
   EXPECT_TRUE(qvsim::doubleFetchReports().empty());
}

// The handler runs before the second copy reads the bytes: what it writes there is what the
// second copy returns, as when another thread of the client rewrites them in between.
TEST_F(DoubleFetchTest, TheHandlerRunsBeforeTheSecondCopyReadsTheBytes)
{
   const uint64_t address = space.map(kPage);
   space.put<uint32_t>(address, 16);
   qvtest::ExpectDoubleFetches expected([&](const qvsim::DoubleFetch&)
                                        { space.put<uint32_t>(address, 0xFFFFFFFFu); });
   uint32_t first = 0;
   uint32_t second = 0;
   {
      qvsim::CallbackScope callback("ioctl", 2);
      EXPECT_EQ(nQVOXM100_replicateInboundIOControlBuffer(&first, address, 4), 0);
      EXPECT_EQ(nQVOXM100_replicateInboundIOControlBuffer(&second, address, 4), 0);
   }
   EXPECT_EQ(first, 16u);
   EXPECT_EQ(second, 0xFFFFFFFFu);
   ASSERT_EQ(expected.fetches().size(), 1u);
   EXPECT_EQ(expected.fetches()[0].earlierAddress, address);
   EXPECT_EQ(expected.fetches()[0].earlierSize, 4u);
}

}  // namespace
