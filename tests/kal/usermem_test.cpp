// Simulated user memory: ioctl block copies over good and bad ranges, pinning of user pages with
// the access the pin asks for.
#include <qvoxm/dma.h>
#include <qvoxm/heap.h>
#include <qvoxm/usermem.h>
#include <qvsim/usermem.h>

#include <array>
#include <cstring>

#include "kal_fixture.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// Set only when the header is there, so the file builds without valgrind and the memcheck test
// then skips itself.
#define QV_HAVE_MEMCHECK 1
#endif

namespace
{

constexpr uint64_t kPage = 4096;

// The scope makes the space current for the test's thread. It is declared after the space, so it
// ends before the space is destroyed.
class UserMemoryTest : public KalTest
{
protected:
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope{&space};
};

TEST_F(UserMemoryTest, CopiesSucceedOnlyWithinOneReadableMapping)
{
   // Mapped first, because one case below relies on nothing lying just before this address.
   const uint64_t a = space.map(2 * kPage);
   const uint64_t readOnly = space.map(kPage, qvsim::UserSpace::Access::ReadOnly);
   const uint64_t none = space.map(kPage, qvsim::UserSpace::Access::None);
   const uint64_t gone = space.map(kPage);
   space.unmap(gone);

   struct Case
   {
      const char* name;
      uint64_t address;
      uint32_t size;
      bool inboundOk;
      bool outboundOk;
   };
   // A range must fit the mapping entirely: from 8 bytes before the end, 9 bytes run one past it
   // and the whole copy fails. An empty copy succeeds even at address 0, since no byte is touched.
   const Case cases[] = {
       {"whole mapping", a, 2 * kPage, true, true},
       {"last byte", a + 2 * kPage - 1, 1, true, true},
       {"one byte past the end", a + 2 * kPage - 8, 9, false, false},
       {"guard page", a + 2 * kPage, 4, false, false},
       {"before the first mapping", a - 16, 8, false, false},
       {"unmapped again", gone, 8, false, false},
       {"read-only", readOnly, 8, true, false},
       {"no access", none, 8, false, false},
       {"null address", 0, 8, false, false},
       {"empty copy at a bad address", 0, 0, true, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::array<uint8_t, 2 * kPage> kernel;
      // A known pattern, so that a failed inbound copy can be told from one that wrote something
      // before giving up.
      kernel.fill(0xAB);
      int32_t in = nQVOXM100_replicateInboundIOControlBuffer(kernel.data(), c.address, c.size);
      EXPECT_EQ(in, c.inboundOk ? 0 : qvsim::kStatusBadAddress);
      if (!c.inboundOk)
      {
         EXPECT_EQ(kernel[0], 0xAB) << "a failed copy must copy nothing";
      }
      // Sends back what the inbound copy left in the buffer, or the pattern if that copy failed;
      // only the status is checked here.
      int32_t out = nQVOXM100_replicateOutboundIOControlBuffer(c.address, kernel.data(), c.size);
      EXPECT_EQ(out, c.outboundOk ? 0 : qvsim::kStatusBadAddress);
   }
   // A failed outbound copy leaves the user bytes as they were.
   space.put<uint32_t>(readOnly, 0x11223344u);
   uint32_t value = 7;
   // Differs from the value stored before, so a partial write would show. The test's own put is
   // not held back by the read-only access.
   EXPECT_NE(nQVOXM100_replicateOutboundIOControlBuffer(readOnly, &value, 4), 0);
   EXPECT_EQ(space.get<uint32_t>(readOnly), 0x11223344u);
}

// A space's addresses stay inside its own range (1 TiB) however many mappings come and go:
// past the end of the range, the ranges of unmapped mappings are used again, with a guard page
// after each mapping, and the mappings still held keep their place and their bytes.
TEST_F(UserMemoryTest, MappingsPastTheEndOfTheRangeReuseUnmappedAddresses)
{
   constexpr uint64_t kRange = uint64_t{1} << 40;
   const uint64_t first = space.map(kPage);
   space.put<uint64_t>(first, 0x1122334455667788ull);
   qvsim::UserSpace other;
   // A second space made after the first gives a point of comparison for where the first one's
   // range ends.
   const uint64_t othersFirst = other.map(kPage);
   // Jumps ahead in the search for free addresses, so the wrap comes within the 64 rounds below;
   // walking the whole range page by page would take 2^28 pages.
   space.searchNearTheEnd(8 * kPage);
   const uint64_t nearTheEnd = space.map(kPage);
   space.put<uint32_t>(nearTheEnd, 0xCAFEu);
   bool wrapped = false;
   uint64_t previous = 0;
   for (uint32_t i = 0; i < 64; ++i)
   {
      SCOPED_TRACE(i);
      // Each round makes two mappings. This one stays until the end of the next round, the other
      // goes at once, so reuse has to work around a mapping still in use.
      const uint64_t held = space.map(2 * kPage);
      const uint64_t passing = space.map(kPage);
      for (const uint64_t m : {held, passing})
      {
         // Holds before and after the wrap: above the first mapping, within 1 TiB of it, and not
         // on top of the one kept near the end.
         ASSERT_GT(m, first);
         ASSERT_LT(m - first, kRange) << "ran into the next space's range";
         ASSERT_NE(m, nearTheEnd);
      }
      // An address below the one kept near the end shows that the search has started over.
      wrapped = wrapped || passing < nearTheEnd;
      space.put<uint32_t>(passing, i);
      EXPECT_EQ(space.get<uint32_t>(passing), i);
      uint8_t byte = 0;
      EXPECT_FALSE(space.read(passing + kPage, &byte, 1)) << "the guard page after a mapping";
      space.unmap(passing);
      // Zero in the first round, when there is no earlier mapping to drop.
      if (previous != 0)
      {
         space.unmap(previous);
      }
      previous = held;
   }
   // Without a wrap the loop would have passed without testing any reuse.
   EXPECT_TRUE(wrapped);
   EXPECT_EQ(space.get<uint64_t>(first), 0x1122334455667788ull);
   EXPECT_EQ(space.get<uint32_t>(nearTheEnd), 0xCAFEu);
   // The second space lies above the first, at least a full range away, so the bounds checked in
   // the loop keep the two apart.
   EXPECT_GT(othersFirst, first);
   EXPECT_GE(othersFirst - first, kRange) << "the next space starts where this one ends";
}

TEST_F(UserMemoryTest, CopiesMoveTheBytesBothWays)
{
   const uint8_t block[5] = {1, 2, 3, 4, 5};
   const uint64_t address = space.place(block, sizeof block);
   uint8_t kernel[5] = {};
   ASSERT_EQ(nQVOXM100_replicateInboundIOControlBuffer(kernel, address, 5), 0);
   EXPECT_EQ(std::memcmp(kernel, block, 5), 0);
   const uint8_t reply[3] = {9, 8, 7};
   // Three bytes written from offset 1 turn 1 2 3 4 5 into 1 9 8 7 5; the checks below cover both
   // edges and the bytes beside them.
   ASSERT_EQ(nQVOXM100_replicateOutboundIOControlBuffer(address + 1, reply, 3), 0);
   EXPECT_EQ(space.get<uint8_t>(address + 0), 1);
   EXPECT_EQ(space.get<uint8_t>(address + 1), 9);
   EXPECT_EQ(space.get<uint8_t>(address + 3), 7);
   EXPECT_EQ(space.get<uint8_t>(address + 4), 5);
}

// Under memcheck (scripts/test-memcheck.sh), bytes the kernel side never wrote that a copy hands
// to user memory are reported as misuse: kernel memory disclosed to the caller.
TEST_F(UserMemoryTest, ACopyOutOfBytesNeverWrittenIsReportedUnderMemcheck)
{
#ifdef QV_HAVE_MEMCHECK
   // Guards the block below only when the header exists; otherwise the block runs unconditionally
   // and the test is skipped.
   if (!RUNNING_ON_VALGRIND)
#endif
   {
      GTEST_SKIP() << "only valgrind's memcheck knows which bytes were written";
   }
#ifdef QV_HAVE_MEMCHECK
   const uint64_t address = space.map(64);
   auto* block = static_cast<uint8_t*>(nQVOXM100_malloc(8));
   ASSERT_NE(block, nullptr);
   // Writes bytes 0 to 2 and leaves 3 to 7 as allocated. The block must come from the layer's heap
   // and not be filled elsewhere, or there would be nothing to report.
   std::memset(block, 0x5A, 3);
   // Copying just the written bytes gives no report, which shows that the check looks at the bytes
   // copied and not at the whole block.
   EXPECT_EQ(nQVOXM100_replicateOutboundIOControlBuffer(address, block, 3), 0);
   EXPECT_TRUE(takeMisuse().empty());
   // The deliberate disclosure below is this test's, not an error of the run.
   VALGRIND_DISABLE_ERROR_REPORTING;
   // The copy still succeeds; the disclosure appears only as a misuse report, which names byte 3
   // as the first one not written.
   EXPECT_EQ(nQVOXM100_replicateOutboundIOControlBuffer(address, block, 8), 0);
   VALGRIND_ENABLE_ERROR_REPORTING;
   const auto reports = takeMisuse();
   ASSERT_EQ(reports.size(), 1u);
   EXPECT_NE(reports[0].find("of which byte 3 was never written"), std::string::npos) << reports[0];
   nQVOXM100_free(block);
#endif
}

TEST_F(UserMemoryTest, CopiesFailWithoutAUserSpaceOrWhenInjected)
{
   const uint64_t address = space.map(64);
   uint32_t value = 0;
   {
      qvsim::faults::ScopedFault fault("replicateInboundIOControlBuffer", 1);
      // The rule applies to the first call only, so the same copy succeeds right after it.
      EXPECT_EQ(nQVOXM100_replicateInboundIOControlBuffer(&value, address, 4),
                qvsim::kStatusBadAddress);
      EXPECT_EQ(nQVOXM100_replicateInboundIOControlBuffer(&value, address, 4), 0);
   }
   {
      qvsim::faults::ScopedFault fault("replicateOutboundIOControlBuffer", 1);
      EXPECT_EQ(nQVOXM100_replicateOutboundIOControlBuffer(address, &value, 4),
                qvsim::kStatusBadAddress);
   }
   // Replaces the fixture's space with none for the rest of the test, as in a thread without a
   // user process. The address that worked before now fails.
   qvsim::UserSpace::Scope kernelThread(nullptr);
   EXPECT_EQ(nQVOXM100_replicateInboundIOControlBuffer(&value, address, 4),
             qvsim::kStatusBadAddress);
}

TEST_F(UserMemoryTest, PinnedPagesAliasTheUserMemory)
{
   const uint64_t address = space.map(3 * kPage);
   // The start must lie on a page boundary, even though the page asked for is mapped.
   EXPECT_EQ(nQVOXM220_tPageList_createFromUser(address + 8, 1, 0x10), nullptr) << "unaligned";
   // Three pages are mapped, so the fourth is the guard page and the whole pin is refused.
   EXPECT_EQ(nQVOXM220_tPageList_createFromUser(address, 4, 0x10), nullptr) << "into the guard";
   {
      qvsim::faults::ScopedFault fault("tPageList_createFromUser", 1);
      EXPECT_EQ(nQVOXM220_tPageList_createFromUser(address, 1, 0x10), nullptr);
   }

   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromUser(address, 3, 0x10);
   ASSERT_NE(list, nullptr);
   EXPECT_EQ(nQVOXM220_tPageList_getSize(list), 3 * kPage);
   // Maps two pages starting at page 1 of the list, so kernel[5] is the user byte at kPage + 5 and
   // kernel[kPage] belongs to page 2.
   auto* kernel = static_cast<uint8_t*>(nQVOXM220_tPageList_mapToKernel(list, 1, 2));
   ASSERT_NE(kernel, nullptr);
   kernel[5] = 0x5A;
   EXPECT_EQ(space.get<uint8_t>(address + kPage + 5), 0x5A);

   // Unmapping the user range does not pull the pages from under the page list.
   space.unmap(address);
   // Writes to page 2 after the user range has gone; the list keeps the page alive until it is
   // destroyed.
   kernel[kPage] = 0x33;
   // The kernel mapping goes before the list, since destroying a mapped list is reported as
   // misuse.
   nQVOXM220_tPageList_unmapFromKernel(list, kernel);
   nQVOXM220_tPageList_destroy(list);
}

// A pin asks for the access the device needs: reading needs every page readable, writing every
// page writable. A refused pin pins nothing, however much of the range would have done.
TEST_F(UserMemoryTest, APinNeedsTheAccessItAsksForOnEveryPage)
{
   using Access = qvsim::UserSpace::Access;
   const uint64_t writable = space.map(2 * kPage);
   const uint64_t readOnly = space.map(2 * kPage, Access::ReadOnly);
   const uint64_t none = space.map(2 * kPage, Access::None);
   const uint64_t gone = space.map(2 * kPage);
   space.unmap(gone);
   // Reaches read-only by a later change and not at creation, so the pin has to go by the present
   // access.
   const uint64_t madeReadOnly = space.map(2 * kPage);
   space.protect(madeReadOnly, Access::ReadOnly);

   struct Case
   {
      const char* name;
      uint64_t address;
      uint64_t pages;
      bool forReading;
      bool forWriting;
   };
   const Case cases[] = {
       {"writable", writable, 2, true, true},
       {"read-only", readOnly, 2, true, false},
       {"made read-only", madeReadOnly, 2, true, false},
       {"no access", none, 2, false, false},
       {"unmapped", gone, 2, false, false},
       {"partly mapped: the last page and the guard page after it", writable + kPage, 2, false,
        false},
       {"partly mapped: the last read-only page and the guard page", readOnly + kPage, 2, false,
        false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Each range is pinned once for reading and once for writing. Read-only pages accept the
      // first and refuse the second.
      for (const uint32_t flags : {nQVOXM_kPageListPinForReading, nQVOXM_kPageListPinForWriting})
      {
         const bool expected =
             flags == nQVOXM_kPageListPinForWriting ? c.forWriting : c.forReading;
         nQVOXM_tPageList list = nQVOXM220_tPageList_createFromUser(c.address, c.pages, flags);
         EXPECT_EQ(list != nullptr, expected) << "flags " << flags;
         // Counts the live lists, so a refused pin that left one behind would be noticed. Each
         // list is destroyed before the next pin, which keeps the count at 0 or 1.
         EXPECT_EQ(qvsim::liveKernelObjects().pageLists, expected ? 1u : 0u);
         // Also runs after a refused pin, with a null list.
         nQVOXM220_tPageList_destroy(list);
      }
   }
}

TEST_F(UserMemoryTest, PageListDestroyedWhileMappedIsReported)
{
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromAllocation(2, 0);
   ASSERT_NE(list, nullptr);
   // Left mapped on purpose, so that the destroy below finds a mapping still in place.
   void* kernel = nQVOXM220_tPageList_mapOnePageToKernel(list, 1);
   ASSERT_NE(kernel, nullptr);
   nQVOXM220_tPageList_destroy(list);
   // Exactly one report, for the one page mapped. Taking it also clears it, or TearDown would fail
   // the test for it.
   EXPECT_EQ(takeMisuse().size(), 1u);
}

}  // namespace
