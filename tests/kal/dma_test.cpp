// Page lists and scatter-gather lists: segments follow physical runs, bus addresses are
// neither host nor physical addresses, and device access by bus address is checked.
#include <qvoxm/dma.h>
#include <qvsim/pci.h>
#include <qvsim/usermem.h>

#include <cstring>
#include <thread>

#include "kal_fixture.h"

namespace
{

// Builds page lists from kernel allocations or pinned user memory, maps them into scatter-gather
// lists for one simulated PCI function, and then plays the device by reading and writing at the
// segments' bus addresses. Results are checked from the other side, through a kernel mapping of
// the list or the user space itself. Teardown runs in one order: the scatter-gather list is
// unmapped, then destroyed, and the page list it maps goes last. Simulator settings such as the
// physical run length are made before the allocation they shape.
constexpr uint64_t kPage = 4096;
// First address that needs more than 32 bits, so the tests use it as an inclusive lower bound for
// high memory and an exclusive upper bound for low memory.
constexpr uint64_t k4G = 0x100000000ull;

class DmaTest : public KalTest
{
protected:
   qvsim::PciFunction function;

   // Creates and maps in one step for tests that expect success. A failed check is recorded but
   // does not stop the test, and the caller must unmap and destroy the list returned. With
   // `fromDevice` true the device may write to the pages; `capacity` limits how many segments the
   // mapping may need.
   nQVOXM_tSGL mapped(nQVOXM_tPageList list, uint64_t offset, uint64_t size, bool fromDevice,
                      uint64_t capacity = 64)
   {
      nQVOXM_tSGL sgl = nQVOXM220_tSGL_createForPCI(function.handle(), capacity);
      EXPECT_NE(sgl, nullptr);
      EXPECT_EQ(nQVOXM220_tSGL_map(sgl, list, offset, size, fromDevice ? 1 : 0), 0);
      return sgl;
   }

   struct Seg
   {
      uint64_t bus, size;
   };
   static std::vector<Seg> segments(nQVOXM_tSGL sgl)
   {
      std::vector<Seg> result;
      // The position is kept inside the list, and both getters answer for the segment it stands
      // on. Rewinding first makes the walk start at the first segment wherever an earlier one
      // stopped.
      nQVOXM220_tSGL_iterate(sgl);
      for (uint64_t i = 0; i < nQVOXM220_tSGL_numSegments(sgl); ++i)
      {
         result.push_back(
             {nQVOXM220_tSGL_getSegmentAddress(sgl), nQVOXM220_tSGL_getSegmentSize(sgl)});
         nQVOXM220_tSGL_nextSegment(sgl);
      }
      EXPECT_EQ(nQVOXM220_tSGL_getSegmentSize(sgl), 0u) << "past the last segment";
      return result;
   }
};

TEST_F(DmaTest, SegmentsFollowPhysicalRunsWithBusAddressesOfTheirOwn)
{
   // Must come before the mapping: under the default 32-bit mask the bus addresses would stay
   // below 4 GiB and the check against `k4G` would fail.
   ASSERT_EQ(nQVOXM220_pciSetDMAMask(function.handle(), ~0ull), 0);
   qvsim::dma::setPhysicalRunPages(2);
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromAllocation(5, 0);
   ASSERT_NE(list, nullptr);
   auto* host = static_cast<uint8_t*>(nQVOXM220_tPageList_mapToKernel(list, 0, 5));
   ASSERT_NE(host, nullptr);

   // Range from 100 bytes into page 0 to 50 bytes into page 4: runs {0,1} {2,3} {4}.
   const uint64_t offset = 100, size = 4 * kPage - 50;
   nQVOXM_tSGL sgl = mapped(list, offset, size, false);
   std::vector<Seg> segs = segments(sgl);
   // The three sizes add up to the range: 8092 + 8192 + 50 = 16334 bytes, which is 4 * 4096 - 50.
   ASSERT_EQ(segs.size(), 3u);
   EXPECT_EQ(segs[0].size, 2 * kPage - 100);
   EXPECT_EQ(segs[1].size, 2 * kPage);
   EXPECT_EQ(segs[2].size, 50u);
   for (const Seg& s : segs)
   {
      EXPECT_GE(s.bus, k4G) << "a 64-bit device gets bus addresses above 4 GiB";
   }
   EXPECT_EQ(segs[0].bus % kPage, 100u) << "the offset within the page is kept";
   uint64_t contiguous = 0;
   // `contiguous` receives the bytes left in the physical run from `offset` on, not the length of
   // the whole run: 8192 - 100 = 8092, the same as the first segment.
   uint64_t physical = nQVOXM220_tPageList_getPhysicalAddress(list, offset, &contiguous);
   EXPECT_EQ(contiguous, 2 * kPage - 100);
   EXPECT_NE(segs[0].bus, physical);
   EXPECT_NE(segs[0].bus, reinterpret_cast<uint64_t>(host + offset));

   // The device reads through bus addresses what the processor wrote.
   std::memcpy(host + 2 * kPage, "link", 4);
   char seen[4] = {};
   EXPECT_TRUE(qvsim::dma::read(segs[1].bus, seen, 4));
   EXPECT_EQ(std::memcmp(seen, "link", 4), 0);
   EXPECT_TRUE(qvsim::dma::faults().empty());

   // Wrong addresses and the wrong direction are caught, and nothing moves.
   const uint64_t stale = segs[2].bus;
   // Two of the four bytes still lie inside the segment, but the access is refused as a whole.
   EXPECT_FALSE(qvsim::dma::read(segs[0].bus + segs[0].size - 2, seen, 4)) << "past the segment";
   // The segment starts 100 bytes into its page, so this address is in the same page and still
   // refused: the bounds are those of the mapped range, not of its pages.
   EXPECT_FALSE(qvsim::dma::read(segs[0].bus - 8, seen, 4)) << "before the segment";
   EXPECT_FALSE(qvsim::dma::write(segs[1].bus, "xxxx", 4)) << "memory mapped to the device";
   EXPECT_EQ(std::memcmp(host + 2 * kPage, "link", 4), 0);
   nQVOXM220_tSGL_unmap(sgl);
   EXPECT_FALSE(qvsim::dma::read(stale, seen, 4)) << "after unmap";
   // Three refused accesses before the unmap and one after it; the fault list was empty before
   // them.
   EXPECT_EQ(qvsim::dma::faults().size(), 4u);

   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_unmapFromKernel(list, host);
   nQVOXM220_tPageList_destroy(list);
}

TEST_F(DmaTest, DeviceWritesLandInPinnedUserMemory)
{
   qvsim::UserSpace space;
   // `createFromUser` is given only an address, so the space it belongs to has to be made current
   // first.
   qvsim::UserSpace::Scope scope(&space);
   const uint64_t buffer = space.map(2 * kPage);
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromUser(buffer, 2, 0x10);
   ASSERT_NE(list, nullptr);
   nQVOXM_tSGL sgl = mapped(list, 0, 2 * kPage, true);
   std::vector<Seg> segs = segments(sgl);
   // The test sets no run length, so it relies on the first segment alone and not on a segment
   // count.
   ASSERT_FALSE(segs.empty());
   EXPECT_LT(segs[0].bus + segs[0].size, k4G) << "the default DMA mask is 32 bits";
   const uint32_t sample = 0xCAFE0001u;
   // The mapping starts at offset 0 of the list, so byte 12 of the first segment is byte 12 of the
   // user buffer.
   EXPECT_TRUE(qvsim::dma::write(segs[0].bus + 12, &sample, 4));
   EXPECT_EQ(space.get<uint32_t>(buffer + 12), sample);
   nQVOXM220_tSGL_unmap(sgl);
   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_destroy(list);
}

// The device and the client touch the same pinned pages at once, as a client that writes its
// buffer while a stream fills it does: their race is the client's, not the program's, so under
// ThreadSanitizer it reports nothing (the device's accesses of kernel memory stay checked).
TEST_F(DmaTest, TheDeviceAndTheClientRacingOnPinnedPagesIsNoDataRace)
{
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope(&space);
   const uint64_t buffer = space.map(kPage);
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromUser(buffer, 1, 0x10);
   ASSERT_NE(list, nullptr);
   nQVOXM_tSGL sgl = mapped(list, 0, kPage, true);
   const std::vector<Seg> segs = segments(sgl);
   ASSERT_FALSE(segs.empty());
   std::thread device(
       [&]
       {
          for (uint32_t i = 0; i < 1000; ++i)
          {
             EXPECT_TRUE(qvsim::dma::write(segs[0].bus, &i, 4));
          }
       });
   // Both sides write the same four bytes in no fixed order, so no value is checked; the read adds
   // a client load that can meet a device store.
   for (uint32_t i = 0; i < 1000; ++i)
   {
      space.put<uint32_t>(buffer, i);
      static_cast<void>(space.get<uint32_t>(buffer));
   }
   // The device thread must end before the unmap, or its remaining writes would hit an address
   // that is no longer mapped.
   device.join();
   nQVOXM220_tSGL_unmap(sgl);
   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_destroy(list);
}

// The pin holds the pages as a kernel does: made read-only or unmapped after the pin, the range
// keeps its pages for the device, whose writes land in them and nowhere else.
TEST_F(DmaTest, PagesPinnedForWritingStayTheDevicesWhateverBecomesOfTheMapping)
{
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope(&space);
   const uint64_t buffer = space.map(2 * kPage);
   nQVOXM_tPageList list =
       nQVOXM220_tPageList_createFromUser(buffer, 2, nQVOXM_kPageListPinForWriting);
   ASSERT_NE(list, nullptr);
   nQVOXM_tSGL sgl = mapped(list, 0, 2 * kPage, true);
   std::vector<Seg> segs = segments(sgl);
   // Both pages must form one segment, because the writes below reach the second page as
   // `segs[0].bus + kPage`.
   ASSERT_EQ(segs.size(), 1u);

   space.protect(buffer, qvsim::UserSpace::Access::ReadOnly);
   const uint32_t first = 0xA11CE001u;
   EXPECT_TRUE(qvsim::dma::write(segs[0].bus + kPage, &first, 4));
   EXPECT_EQ(space.get<uint32_t>(buffer + kPage), first) << "the process still sees its pages";

   space.unmap(buffer);
   // A new mapping of the same size made right after the unmap would show the device's write if
   // the pinned pages had been handed out again.
   const uint64_t after = space.map(2 * kPage);
   const uint32_t second = 0xA11CE002u;
   EXPECT_TRUE(qvsim::dma::write(segs[0].bus + 8, &second, 4));
   // The user address is gone, so the pinned pages can only be looked at through the list. Both
   // writes must be there: the one made while read-only at `kPage`, the one made after the unmap
   // at 8.
   auto* kernel = static_cast<uint8_t*>(nQVOXM220_tPageList_mapToKernel(list, 0, 2));
   ASSERT_NE(kernel, nullptr);
   uint32_t held[2] = {};
   std::memcpy(&held[0], kernel + 8, 4);
   std::memcpy(&held[1], kernel + kPage, 4);
   EXPECT_EQ(held[0], second);
   EXPECT_EQ(held[1], first);
   for (uint64_t offset = 0; offset < 2 * kPage; offset += 4)
   {
      ASSERT_EQ(space.get<uint32_t>(after + offset), 0u) << "a later mapping at " << offset;
   }
   EXPECT_TRUE(qvsim::dma::faults().empty());

   nQVOXM220_tPageList_unmapFromKernel(list, kernel);
   nQVOXM220_tSGL_unmap(sgl);
   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_destroy(list);
}

// A device that writes may not be given user pages pinned only for reading: the map is refused
// and reported, and the device reaches nothing.
TEST_F(DmaTest, PagesPinnedForReadingAreNeverMappedForADeviceThatWrites)
{
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope(&space);
   const uint64_t buffer = space.map(kPage, qvsim::UserSpace::Access::ReadOnly);
   nQVOXM_tPageList list =
       nQVOXM220_tPageList_createFromUser(buffer, 1, nQVOXM_kPageListPinForReading);
   ASSERT_NE(list, nullptr);
   // Created by hand because `mapped` expects the map to succeed.
   nQVOXM_tSGL sgl = nQVOXM220_tSGL_createForPCI(function.handle(), 4);
   ASSERT_NE(sgl, nullptr);
   EXPECT_EQ(nQVOXM220_tSGL_map(sgl, list, 0, kPage, 1), qvsim::kStatusInvalidArgument);
   EXPECT_EQ(takeMisuse().size(), 1u);
   EXPECT_TRUE(qvsim::dma::mappedSegments().empty());
   // Mapped for a device that reads, it works.
   EXPECT_EQ(nQVOXM220_tSGL_map(sgl, list, 0, kPage, 0), 0);
   EXPECT_EQ(nQVOXM220_tSGL_numSegments(sgl), 1u);
   nQVOXM220_tSGL_unmap(sgl);
   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_destroy(list);
}

TEST_F(DmaTest, MapRefusesWhatDoesNotFit)
{
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromAllocation(8, 0);
   ASSERT_NE(list, nullptr);
   nQVOXM_tSGL sgl = nQVOXM220_tSGL_createForPCI(function.handle(), 1);
   ASSERT_NE(sgl, nullptr);
   EXPECT_NE(nQVOXM220_tSGL_map(sgl, list, 0, 8 * kPage, 0), 0) << "two runs, room for one";
   // The range starts 4 bytes before the end and is 8 long, so it ends at 32772 in a list of 32768
   // bytes.
   EXPECT_NE(nQVOXM220_tSGL_map(sgl, list, 8 * kPage - 4, 8, 0), 0) << "beyond the list";
   EXPECT_EQ(nQVOXM220_tSGL_map(sgl, list, 0, 16, 0), 0);
   EXPECT_EQ(nQVOXM220_tSGL_getSegmentSize(sgl), 16u) << "iteration starts at the first segment";
   EXPECT_NE(nQVOXM220_tSGL_map(sgl, list, 0, 16, 0), 0) << "mapped twice";
   // Only mapping twice is reported as misuse; the two refusals above show in the status alone.
   EXPECT_EQ(takeMisuse().size(), 1u);
   nQVOXM220_tSGL_unmap(sgl);
   {
      // The list was unmapped first and these arguments worked above, so the injected fault is
      // what makes this call fail.
      qvsim::faults::ScopedFault fault("tSGL_map", 1);
      EXPECT_NE(nQVOXM220_tSGL_map(sgl, list, 0, 16, 0), 0);
   }
   {
      qvsim::faults::ScopedFault fault("tSGL_createForPCI", 1);
      EXPECT_EQ(nQVOXM220_tSGL_createForPCI(function.handle(), 4), nullptr);
   }
   nQVOXM220_tSGL_destroy(sgl);
   nQVOXM220_tPageList_destroy(list);
}

TEST_F(DmaTest, PhysicalPlacementFollowsTheMachineSettings)
{
   nQVOXM_tPageList high = nQVOXM220_tPageList_createFromAllocation(1, 0);
   nQVOXM_tPageList low = nQVOXM1_tPageList_createFromAllocationNUMA(1, nQVOXM_kPageListBelow4G, 0);
   ASSERT_TRUE(high != nullptr && low != nullptr);
   uint64_t length = 0;
   EXPECT_EQ(nQVOXM200_isAddressableMemOver4G(), 1);
   EXPECT_GE(nQVOXM220_tPageList_getPhysicalAddress(high, 0, &length), k4G);
   EXPECT_LT(nQVOXM220_tPageList_getPhysicalAddress(low, 0, &length), k4G);

   // A buffer straddling 4 GiB, for bounce tests of 32-bit devices.
   qvsim::dma::setPhysicalRunPages(16);
   // Both settings precede the allocation. The list starts one page past the address given, at 4
   // GiB - 2 pages, so two of its pages lie below the boundary and two above. The run length of 16
   // keeps all four in one run, hence a length of 16384.
   qvsim::dma::setNextPhysicalAddress(k4G - 3 * kPage);
   nQVOXM_tPageList straddling = nQVOXM220_tPageList_createFromAllocation(4, 0);
   ASSERT_NE(straddling, nullptr);
   EXPECT_EQ(nQVOXM220_tPageList_getPhysicalAddress(straddling, 0, &length), k4G - 2 * kPage);
   EXPECT_EQ(length, 4 * kPage);

   qvsim::dma::setAddressableMemOver4G(false);
   EXPECT_EQ(nQVOXM200_isAddressableMemOver4G(), 0);
   {
      qvsim::faults::ScopedFault fault("tPageList_createFromAllocation", 1);
      EXPECT_EQ(nQVOXM220_tPageList_createFromAllocation(1, 0), nullptr);
   }
   for (nQVOXM_tPageList list : {high, low, straddling})
   {
      nQVOXM220_tPageList_destroy(list);
   }
}

}  // namespace
