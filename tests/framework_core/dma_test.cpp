// DMA configuration and maps: buffer allocation, segment reservation, the standard map over
// the kernel layer's scatter-gather list, and bounce buffers of the direct map.

#include <cstring>
#include <numeric>

#include <qvbral/protons/dma/tDMAMap.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvoxm/dma.h>
#include <qvsim/dma.h>
#include <qvsim/kal.h>

#include "framework_fixture.h"

namespace fwtest
{
namespace
{

using nQVBRAL000::tDirectDMAMap;
using nQVBRAL000::tDMAConfiguration;
using nQVBRAL000::tDMAMapCore;
using nQVBRAL000::tDMASegment;
using nQVBRAL000::tPageList;
using nQVBRAL000::tStandardDMAMap;

// The tests count in this page size: allocate() turns a page count into bytes with it, and bytes()
// splits a read at its multiples.
constexpr uint64_t kPage = 4096;
// The first address that does not fit in 32 bits. As an exclusive end it is still reachable: a
// segment may end exactly here, because its last byte lies one below.
constexpr uint64_t k4G = 0x100000000ull;

// Fixture that resets the simulated machine before and after a test, so that a chosen physical
// address or run length cannot reach the next one. Its static helpers build, fill and read page
// lists and collect the segments of a loaded map.
class DMAMapTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      qvsim::dma::resetMachine();
      qvsim::dma::clearFaults();
   }
   void TearDown() override
   {
      qvsim::dma::resetMachine();
      // A test must have destroyed its maps and freed its lists by now, or the leftover kernel
      // objects fail it here.
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   // A 64-bit DMA configuration for the board's PCI function.
   struct PciDMAConfiguration
   {
      // The order of the members matters: the constructor takes the handle from the board, and
      // config receives the address of description. Members are destroyed in reverse order, so
      // config goes first and the board last.
      qvsim::PciFunction board{boardPciConfig()};
      nQVBRAL000::tPCIDeviceDescription description{};
      tDMAConfiguration config;

      PciDMAConfiguration()
      {
         description.busType = nQVBRAL200_kBusTypePCI;
         description.kernelPCIHandle = board.handle();
         description.numaNode = -1;
         config.setDMAType(tDMAConfiguration::kDMAType64Bit);
         config.setDeviceDescription(&description);
      }
   };

   // Creates the list straight from the kernel layer, so a test can place pages without a
   // configured DMA type. The caller gives it back with freeDMABuffer(). A null handle is only
   // recorded as a failure, since a fatal assertion cannot be used in a function that returns a
   // value.
   static tPageList allocate(uint64_t pages, uint32_t flags = 0)
   {
      nQVOXM_tPageList handle = nQVOXM220_tPageList_createFromAllocation(pages, flags);
      EXPECT_NE(handle, nullptr);
      return tPageList(handle, pages * kPage, 0);
   }
   // Overwrites one whole page, chosen by its index in the list, through a temporary kernel
   // mapping that is released again before returning.
   static void fill(const tPageList& list, uint64_t page, uint8_t value)
   {
      void* va = nQVOXM220_tPageList_mapOnePageToKernel(list.getHandle(), page);
      std::memset(va, value, kPage);
      nQVOXM220_tPageList_unmapOnePageFromKernel(list.getHandle(), va);
   }
   // Copies a byte range out of the list with one page mapped at a time, so the pages need not be
   // adjacent in memory. A size of zero maps nothing and gives an empty vector.
   static std::vector<uint8_t> bytes(const tPageList& list, uint64_t offset, uint64_t size)
   {
      std::vector<uint8_t> out(size);
      for (uint64_t done = 0; done < size;)
      {
         const uint64_t at = offset + done;
         // The copy stops at the page end or at the end of the range, whichever is nearer. For
         // offset 100 and size 5000 the chunks are 3996 bytes of page 0 and then 1004 bytes of
         // page 1.
         const uint64_t chunk = std::min(size - done, kPage - at % kPage);
         auto* va = static_cast<uint8_t*>(
             nQVOXM220_tPageList_mapOnePageToKernel(list.getHandle(), at / kPage));
         std::memcpy(out.data() + done, va + at % kPage, chunk);
         nQVOXM220_tPageList_unmapOnePageFromKernel(list.getHandle(), va);
         done += chunk;
      }
      return out;
   }
   // Rewinds the iterator first, so it can be called repeatedly on one load, and leaves it at the
   // end. One further call past the end must give a segment with address and length zero.
   static std::vector<tDMASegment> segments(tDMAMapCore& map)
   {
      std::vector<tDMASegment> out;
      map.resetSGLIterator();
      while (map.moreSGLSegments())
      {
         out.push_back(map.nextSGLSegment());
      }
      const tDMASegment end = map.nextSGLSegment();
      EXPECT_EQ(end.address, 0u);
      EXPECT_EQ(end.length, 0u);
      return out;
   }
   // The number of segments depends on how the pages lie physically, so the tests compare the sum
   // of the lengths with the size loaded.
   static uint64_t total(const std::vector<tDMASegment>& segments)
   {
      uint64_t sum = 0;
      for (const tDMASegment& s : segments)
      {
         sum += s.length;
      }
      return sum;
   }
};

TEST_F(DMAMapTest, BufferAllocation)
{
   struct Case
   {
      const char* name;
      tDMAConfiguration::tDMAType type;
      uint64_t size;
      uint64_t alignment;
      bool noMemory;
      int64_t code;
      // Expected byte count, both as the return value and as the size of the list. Zero also means
      // that the list keeps a null handle.
      uint64_t allocated;
   };
   // Sizes are rounded up to whole pages: 5000 bytes take two pages, or 8192 bytes, and a single
   // byte takes one. The disabled type, the alignment of 3000 and the failed allocation each have
   // their own status code.
   const Case cases[] = {
       {"disabled", tDMAConfiguration::kDMATypeDisabled, 100, 512, false, -52002, 0},
       {"64-bit", tDMAConfiguration::kDMAType64Bit, 5000, 512, false, 0, 2 * kPage},
       {"32-bit", tDMAConfiguration::kDMAType32Bit, 1, kPage, false, 0, kPage},
       {"bad alignment", tDMAConfiguration::kDMAType64Bit, 100, 3000, false, -52005, 0},
       {"no memory", tDMAConfiguration::kDMAType64Bit, 100, 512, true, -52000, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      tDMAConfiguration config;
      config.setDMAType(c.type);
      tPageList list;
      tStatus status;
      if (c.noMemory)
      {
         qvsim::faults::failNth("tPageList_createFromAllocation", 1);
      }
      EXPECT_EQ(config.allocateDMABuffer(list, c.size, 0, status, c.alignment), c.allocated);
      // The fault is removed before the checks, so it cannot reach the next case.
      qvsim::faults::clearAll();
      EXPECT_EQ(status.getCode(), c.code);
      EXPECT_EQ(list.getSize(), c.allocated);
      EXPECT_EQ(list.getHandle() != nullptr, c.allocated != 0);
      if (c.type == tDMAConfiguration::kDMAType32Bit)
      {
         // A buffer for 32-bit DMA has to come from memory the device can address, so its physical
         // address must be below 4 GiB.
         uint64_t length = 0;
         EXPECT_LT(nQVOXM220_tPageList_getPhysicalAddress(list.getHandle(), 0, &length), k4G);
      }
      if (list.getHandle() != nullptr)
      {
         // Freeing also resets the caller's list object, which must not keep a handle to pages
         // that are gone.
         config.freeDMABuffer(list);
         EXPECT_EQ(list.getSize(), 0u);
         EXPECT_EQ(list.getHandle(), nullptr);
      }
   }
}

TEST_F(DMAMapTest, SegmentsForARange)
{
   // The count must cover a range starting anywhere in a page. Two bytes can straddle a boundary
   // and need two segments; two pages' worth of bytes that starts inside a page touches three. An
   // empty range needs none.
   const std::pair<uint64_t, uint64_t> table[] = {
       {0, 0}, {1, 1}, {2, 2}, {kPage, 2}, {kPage + 1, 3}, {2 * kPage, 3},
   };
   for (const auto& [bytes, segments] : table)
   {
      EXPECT_EQ(tDMAMapCore::segmentsFor(bytes), segments) << bytes;
   }
}

TEST_F(DMAMapTest, StandardMapReservesReusesAndMapsThroughTheKernelList)
{
   PciDMAConfiguration pci;
   tDMAConfiguration& config = pci.config;
   tPageList list;
   tStatus status;
   config.allocateDMABuffer(list, 3 * kPage, 0, status, kPage);
   {
      tStandardDMAMap map(config);
      map.reserveSegments(kPage, status);
      EXPECT_EQ(map.getSegmentCapacity(), 2u);
      // A smaller request keeps the larger list: capacity stays at 2 and no second kernel list
      // appears.
      map.reserveSegments(100, status);
      EXPECT_EQ(map.getSegmentCapacity(), 2u);
      EXPECT_EQ(qvsim::liveKernelObjects().sgls, 1u);

      map.load(list, 100, 8000, tDMAMapCore::kDMADirectionFromDevice, status);
      ASSERT_TRUE(status.isSuccess());
      // The load enlarges the reservation by itself, because 8000 bytes can touch three pages. The
      // count of one kernel list shows that the smaller one was released.
      EXPECT_EQ(map.getSegmentCapacity(), 3u);
      EXPECT_EQ(qvsim::liveKernelObjects().sgls, 1u);
      // Segments are available right after the load, without a reset.
      ASSERT_TRUE(map.moreSGLSegments());
      const tDMASegment first = map.nextSGLSegment();
      EXPECT_NE(first.length, 0u);
      // segments() rewinds, so the segment already taken above has to come back as the first one.
      const std::vector<tDMASegment> all = segments(map);
      EXPECT_EQ(all.size(), map.numSGLSegments());
      EXPECT_EQ(all.front().address, first.address);
      EXPECT_EQ(total(all), 8000u);
      for (const auto& s : qvsim::dma::mappedSegments())
      {
         EXPECT_TRUE(s.fromDevice);
      }
      map.prepareForDMA();
      // Completion is called with no bytes and with the full size; the mapping itself is ended by
      // unload().
      map.completeDMA(0);
      map.completeDMA(8000);
      map.unload();
      EXPECT_EQ(qvsim::liveKernelObjects().mappedSgls, 0u);
      EXPECT_EQ(map.getSize(), 0u);

      // A failed mapping leaves the map unloaded.
      qvsim::faults::failNth("tSGL_map", 1);
      tStatus failed;
      map.load(list, 0, kPage, tDMAMapCore::kDMADirectionToDevice, failed);
      EXPECT_EQ(failed.getCode(), -52008);
      EXPECT_EQ(map.getSize(), 0u);
      EXPECT_EQ(map.getOffset(), 0u);
   }
   // The inner block has destroyed the map by now, so the pages are freed only after their last
   // user is gone.
   config.freeDMABuffer(list);
}

// A second load of a loaded map halts before it touches anything: the first mapping, its
// kernel list and its segments stay for the owner, who still uses them, also when the second
// load would have needed a larger list whose creation fails.
TEST_F(DMAMapTest, ASecondLoadOfAStandardMapHaltsAndKeepsTheFirstMapping)
{
   PciDMAConfiguration pci;
   tDMAConfiguration& config = pci.config;
   tPageList list;
   tStatus status;
   // Four pages, so that the second load asks for a valid range that needs more segments than the
   // first load reserved.
   config.allocateDMABuffer(list, 4 * kPage, 0, status, kPage);
   {
      tStandardDMAMap map(config);
      map.load(list, 0, kPage, tDMAMapCore::kDMADirectionFromDevice, status);
      ASSERT_TRUE(status.isSuccess());
      const std::vector<tDMASegment> first = segments(map);
      const uint64_t capacity = map.getSegmentCapacity();
      // The second round makes creation of a larger kernel list fail. The result must be the same,
      // since the halt comes before any attempt to create one.
      for (const char* fault : {static_cast<const char*>(nullptr), "tSGL_createForPCI"})
      {
         SCOPED_TRACE(fault != nullptr ? fault : "no fault");
         if (fault != nullptr)
         {
            qvsim::faults::failNth(fault, 1);
         }
         tStatus second;
         EXPECT_TRUE(qvtest::haltsOnce(
             [&] { map.load(list, 0, 4 * kPage, tDMAMapCore::kDMADirectionToDevice, second); }));
         qvsim::faults::clearAll();
         // The halt comes before a status code is set, so the status object still reads as
         // success.
         EXPECT_TRUE(second.isSuccess());
         EXPECT_TRUE(map.isMapped());
         EXPECT_EQ(map.getOffset(), 0u);
         EXPECT_EQ(map.getSize(), kPage);
         EXPECT_EQ(map.getSegmentCapacity(), capacity);
         EXPECT_EQ(qvsim::liveKernelObjects().sgls, 1u);
         EXPECT_EQ(qvsim::liveKernelObjects().mappedSgls, 1u);
         const std::vector<tDMASegment> again = segments(map);
         ASSERT_EQ(again.size(), first.size());
         for (size_t i = 0; i < first.size(); ++i)
         {
            EXPECT_EQ(again[i].address, first[i].address);
            EXPECT_EQ(again[i].length, first[i].length);
         }
      }
      map.unload();
      EXPECT_EQ(qvsim::liveKernelObjects().mappedSgls, 0u);
   }
   config.freeDMABuffer(list);
}

TEST_F(DMAMapTest, ChunkEndingAt4GiBIsNotBouncedOneByteMoreIs)
{
   // With runs of two pages both pages are physically contiguous and are reported as one chunk.
   qvsim::dma::setPhysicalRunPages(2);
   qvsim::dma::setNextPhysicalAddress(k4G - 2 * kPage);  // pages at 4G - 1 page and 4G
   tPageList list = allocate(2);
   uint64_t length = 0;
   // The cases below depend on this placement: page 0 ends exactly at 4 GiB and page 1 starts
   // there.
   ASSERT_EQ(nQVOXM220_tPageList_getPhysicalAddress(list.getHandle(), 0, &length), k4G - kPage);
   ASSERT_EQ(length, 2 * kPage);
   tDMAConfiguration config;
   config.setDMAType(tDMAConfiguration::kDMAType32Bit);
   {
      tDirectDMAMap map(config);
      ASSERT_TRUE(map.isBounceEnabled());
      tStatus status;
      // The chunk ends at 4 GiB, so its last byte is still at a 32-bit address and the page is
      // mapped in place.
      map.load(list, 0, kPage, tDMAMapCore::kDMADirectionToDevice, status);
      ASSERT_TRUE(status.isSuccess());
      EXPECT_EQ(map.getBounceBufferCount(), 0u);
      std::vector<tDMASegment> all = segments(map);
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].address, k4G - kPage);
      EXPECT_EQ(all[0].length, kPage);
      map.unload();

      // One more byte takes the chunk over the limit. The whole chunk of 4097 bytes is bounced
      // from offset 0, not just the last byte, and the bounce list is rounded up to two pages.
      map.load(list, 0, kPage + 1, tDMAMapCore::kDMADirectionToDevice, status);
      ASSERT_TRUE(status.isSuccess());
      ASSERT_EQ(map.getBounceBufferCount(), 1u);
      EXPECT_EQ(map.getBounceRecords()[0].offset, 0u);
      EXPECT_EQ(map.getBounceRecords()[0].length, kPage + 1);
      EXPECT_EQ(map.getBouncePageList().getSize(), 2 * kPage);
      all = segments(map);
      EXPECT_EQ(total(all), kPage + 1);
      for (const tDMASegment& s : all)
      {
         EXPECT_LE(s.address + s.length, k4G);
      }
      map.unload();
   }
   config.freeDMABuffer(list);
}

TEST_F(DMAMapTest, AdjacentChunksAbove4GiBShareOneBounceRecordAndCopyThrough)
{
   qvsim::dma::setPhysicalRunPages(1);
   qvsim::dma::setNextPhysicalAddress(k4G - 2 * kPage);  // 4G-1p | gap | 4G+1p | gap | 4G+3p
   tPageList list = allocate(3);
   // A different value in each page makes a copy to or from the wrong page visible.
   for (uint64_t page = 0; page < 3; ++page)
   {
      fill(list, page, static_cast<uint8_t>(0x10 + page));
   }
   tDMAConfiguration config;
   config.setDMAType(tDMAConfiguration::kDMAType32Bit);
   {
      tDirectDMAMap map(config);
      tStatus status;
      map.load(list, 0, 3 * kPage, tDMAMapCore::kDMADirectionToDevice, status);
      ASSERT_TRUE(status.isSuccess());
      ASSERT_EQ(map.getBounceBufferCount(), 1u);
      // Page 0 lies below 4 GiB and stays in place. Pages 1 and 2 are apart physically but
      // adjacent in the list, so one record at list offset 4096 covers both, starting at offset 0
      // of the bounce buffer.
      const tDirectDMAMap::tBounceRecord record = map.getBounceRecords()[0];
      EXPECT_EQ(record.offset, kPage);
      EXPECT_EQ(record.length, 2 * kPage);
      EXPECT_EQ(record.bounceOffset, 0u);
      const std::vector<tDMASegment> all = segments(map);
      EXPECT_EQ(all.front().address, k4G - kPage);
      EXPECT_EQ(total(all), 3 * kPage);

      // To the device: the bounced part is copied into the bounce buffer first.
      map.prepareForDMA();
      EXPECT_EQ(bytes(map.getBouncePageList(), 0, 2 * kPage), bytes(list, kPage, 2 * kPage));
      map.completeDMA(3 * kPage);  // nothing to copy back in this direction
      map.unload();

      // From the device: only the bytes transferred are copied back.
      map.load(list, 0, 3 * kPage, tDMAMapCore::kDMADirectionFromDevice, status);
      ASSERT_TRUE(status.isSuccess());
      // This plays the device writing its data into the bounce pages. Had prepareForDMA() copied
      // the list over it, the 0xEE count below would fail.
      fill(map.getBouncePageList(), 0, 0xEE);
      fill(map.getBouncePageList(), 1, 0xEE);
      map.prepareForDMA();  // nothing copied in this direction
      // The first 4096 of these bytes belong to page 0, which is not bounced, so 100 bytes are
      // left to copy back. Page 1 keeps 0x11 in its other 3996 bytes and page 2 is untouched.
      map.completeDMA(kPage + 100);
      const std::vector<uint8_t> page1 = bytes(list, kPage, kPage);
      EXPECT_EQ(std::count(page1.begin(), page1.begin() + 100, 0xEE), 100);
      EXPECT_EQ(std::count(page1.begin() + 100, page1.end(), 0x11), static_cast<long>(kPage - 100));
      EXPECT_EQ(bytes(list, 2 * kPage, kPage), std::vector<uint8_t>(kPage, 0x12));
      map.unload();
      // The bounce list stays for the next load and goes with the map.
      EXPECT_EQ(map.getBouncePageList().getSize(), 2 * kPage);
   }
   config.freeDMABuffer(list);
}

TEST_F(DMAMapTest, DirectMapWithoutBouncingMapsInPlace)
{
   // Without memory above 4 GiB even a 32-bit map has nothing to bounce. This is set before the
   // map is built, and the map reports bouncing as off right after construction.
   qvsim::dma::setAddressableMemOver4G(false);
   tPageList list = allocate(2);
   tDMAConfiguration config;
   config.setDMAType(tDMAConfiguration::kDMAType32Bit);
   {
      tDirectDMAMap map(config);
      EXPECT_FALSE(map.isBounceEnabled());
      tStatus status;
      // Bytes 10 to 4105 cross into the second page, so the range is unaligned and may take more
      // than one segment.
      map.load(list, 10, kPage, tDMAMapCore::kDMADirectionFromDevice, status);
      ASSERT_TRUE(status.isSuccess());
      EXPECT_EQ(map.getBounceBufferCount(), 0u);
      EXPECT_EQ(total(segments(map)), kPage);
      map.unload();
   }
   config.freeDMABuffer(list);
}

}  // namespace
}  // namespace fwtest
