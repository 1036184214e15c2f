// The device writes only user memory the caller may write. A transfer from the device (finite or
// ring) pins its pages for writing: a range the caller cannot write is refused before anything
// is pinned, and the call changes nothing. A transfer to the device needs only read access. The
// pin holds the pages: a buffer made read-only or unmapped after its add keeps the device
// writing into the pinned pages and nowhere else.
#include <functional>

#include <qvsim/kal.h>

#include "dma_fixture.h"

namespace board
{
namespace
{

using Access = qvsim::UserSpace::Access;
constexpr uint64_t kPage = 4096;

class DmaUserAccessTest : public DmaTest
{
public:
   // `size` bytes of a recognisable pattern in user memory.
   uint64_t placePattern(uint64_t size, uint8_t seed)
   {
      std::vector<uint8_t> bytes(size);
      for (uint64_t i = 0; i < size; ++i)
      {
         bytes[i] = static_cast<uint8_t>(seed + i * 7);
      }
      return place(bytes.data(), size);
   }
   bool holdsPattern(uint64_t address, uint64_t size, uint8_t seed)
   {
      const std::vector<uint8_t> bytes = userBytes(address, size);
      for (uint64_t i = 0; i < size; ++i)
      {
         if (bytes[i] != static_cast<uint8_t>(seed + i * 7))
         {
            return false;
         }
      }
      return true;
   }
   size_t cleanupsHeld(qvsim::SessionId s)
   {
      return sessionOf(s)->getCleanupOperationComposite()->size();
   }
   static size_t segmentsMapped(bool fromDevice)
   {
      size_t n = 0;
      for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
      {
         n += segment.fromDevice == fromDevice ? 1 : 0;
      }
      return n;
   }
};

// A user range the caller may not write: where it starts and how many bytes the call names;
// and the mapping it lies in, which holds the pattern.
struct Range
{
   uint64_t address;
   uint64_t size;
   uint64_t mapping;
   uint64_t mappingSize;
};

struct UnusableCase
{
   const char* what;
   std::function<Range(DmaUserAccessTest&, uint8_t seed)> make;
   bool readable;  // a transfer to the device may use it
};

const UnusableCase kCases[] = {
    {"read-only",
     [](DmaUserAccessTest& t, uint8_t seed)
     {
        const uint64_t a = t.placePattern(3 * kPage + 100, seed);
        t.loader_->userSpace().protect(a, Access::ReadOnly);
        return Range{a, 3 * kPage + 100, a, 3 * kPage + 100};
     },
     true},
    {"read-only, from within a page",
     [](DmaUserAccessTest& t, uint8_t seed)
     {
        const uint64_t a = t.placePattern(2 * kPage, seed);
        t.loader_->userSpace().protect(a, Access::ReadOnly);
        return Range{a + 100, 2 * kPage - 100, a, 2 * kPage};
     },
     true},
    {"no access",
     [](DmaUserAccessTest& t, uint8_t seed)
     {
        const uint64_t a = t.placePattern(2 * kPage, seed);
        t.loader_->userSpace().protect(a, Access::None);
        return Range{a, 2 * kPage, a, 2 * kPage};
     },
     false},
    {"partly mapped: a writable page, then the unmapped page after its mapping",
     [](DmaUserAccessTest& t, uint8_t seed)
     {
        const uint64_t a = t.placePattern(2 * kPage, seed);
        return Range{a + kPage, 2 * kPage, a, 2 * kPage};
     },
     false},
};

// A transfer from the device over a range the caller cannot write is refused on every
// measurement channel and for both kinds of list, and changes nothing: the session holds no
// more cleanups, no page is pinned or mapped, the bytes stay, and the buffers added before
// stream exactly as they would have alone.
TEST_F(DmaUserAccessTest, AnAddFromTheDeviceOverMemoryTheCallerCannotWriteChangesNothing)
{
   // A clear gives the lists' link memory back and the next add makes it again: one add and
   // clear on each channel first, so every count below starts from a channel without lists.
   for (const unsigned channel : {0u, 2u})
   {
      const qvsim::SessionId s = open();
      ASSERT_EQ(addFrom(s, channel, kFinite, placeZeros(64), 64), 0);
      ASSERT_EQ(clear(s, channel), 0);
      close(s);
   }
   uint8_t seed = 1;
   for (const UnusableCase& c : kCases)
   {
      for (const unsigned channel : {0u, 2u})
      {
         for (const uint32_t kind : {kFinite, kRing})
         {
            SCOPED_TRACE(::testing::Message() << c.what << ", channel " << channel << ", kind "
                                              << kind);
            ++seed;
            const qvsim::SessionId s = open();
            // Refused on a channel with nothing added: the session holds nothing for it.
            const Range bad = c.make(*this, seed);
            const uint64_t pageLists = qvsim::liveKernelObjects().pageLists;
            const size_t held = cleanupsHeld(s);
            EXPECT_EQ(addFrom(s, channel, kind, bad.address, bad.size), kPageListFailed);
            EXPECT_EQ(cleanupsHeld(s), held);
            EXPECT_EQ(qvsim::liveKernelObjects().pageLists, pageLists);
            EXPECT_EQ(segmentsMapped(true), 0u);
            EXPECT_EQ(clear(s, channel), kNotHeld);
            EXPECT_EQ(start(s, channel), kInvalidParameter) << "both lists are empty";

            // Refused after a good buffer: only the good buffer streams.
            const uint64_t good = placeZeros(5000);
            ASSERT_EQ(addFrom(s, channel, kFinite, good, 5000), 0);
            const size_t heldWithGood = cleanupsHeld(s);
            const size_t mappedWithGood = segmentsMapped(true);
            EXPECT_EQ(addFrom(s, channel, kind, bad.address, bad.size), kPageListFailed);
            EXPECT_EQ(cleanupsHeld(s), heldWithGood);
            EXPECT_EQ(segmentsMapped(true), mappedWithGood);
            ASSERT_EQ(start(s, channel), 0);
            EXPECT_EQ(waitForCount(s, channel, 5000), 5000u);
            EXPECT_NE(board_->dma().status(channel) & qvsim::board::dma::kStatusListEnd, 0u);
            ASSERT_EQ(stop(s, channel), 0);
            EXPECT_EQ(count(s, channel), 5000u);
            EXPECT_TRUE(holdsStream(channel, 0, good, 5000));
            EXPECT_TRUE(holdsPattern(bad.mapping, bad.mappingSize, seed));
            EXPECT_EQ(clear(s, channel), 0);
            close(s);
            EXPECT_EQ(qvsim::liveKernelObjects().pageLists, pageLists);
         }
      }
   }
}

// A transfer to the device only reads the user pages: read-only memory streams to the sink
// byte for byte and stays as it was; memory the caller cannot read is refused as above.
TEST_F(DmaUserAccessTest, AnAddToTheDeviceNeedsOnlyReadAccess)
{
   uint8_t seed = 0x40;
   for (const UnusableCase& c : kCases)
   {
      SCOPED_TRACE(c.what);
      ++seed;
      const Range range = c.make(*this, seed);
      const size_t held = cleanupsHeld(a_);
      const uint64_t pageLists = qvsim::liveKernelObjects().pageLists;
      if (!c.readable)
      {
         EXPECT_EQ(addTo(a_, 1, kFinite, range.address, range.size, 1), kPageListFailed);
         EXPECT_EQ(cleanupsHeld(a_), held);
         EXPECT_EQ(qvsim::liveKernelObjects().pageLists, pageLists);
         EXPECT_EQ(clear(a_, 1), kNotHeld);
         EXPECT_TRUE(holdsPattern(range.mapping, range.mappingSize, seed));
         continue;
      }
      board_->dma().clearSink();
      ASSERT_EQ(addTo(a_, 1, kFinite, range.address, range.size, 2), 0);
      ASSERT_EQ(start(a_, 1), 0);
      EXPECT_EQ(waitForCount(a_, 1, 2 * range.size), 2 * range.size);
      ASSERT_EQ(stop(a_, 1), 0);
      std::vector<uint8_t> expected = userBytes(range.address, range.size);
      expected.insert(expected.end(), expected.begin(), expected.end());
      EXPECT_EQ(board_->dma().sinkBytes(), expected);
      EXPECT_TRUE(holdsPattern(range.mapping, range.mappingSize, seed));
      EXPECT_EQ(clear(a_, 1), 0);
   }
}

// Made read-only after the add, a buffer keeps its pinned pages: the device writes the stream
// into them (the caller reads it there), and the mapping next to it stays as it was.
TEST_F(DmaUserAccessTest, ABufferMadeReadOnlyAfterTheAddKeepsTheDeviceWritingIntoItsPinnedPages)
{
   const uint64_t size = 3 * kPage + 100;
   const uint64_t buffer = placeZeros(size + 100) + 100;
   const uint64_t neighbour = placePattern(2 * kPage, 0x77);
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer, size), 0);
   loader_->userSpace().protect(buffer - 100, Access::ReadOnly);
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, size), size);
   ASSERT_EQ(stop(a_, 0), 0);
   EXPECT_TRUE(holdsStream(0, 0, buffer, size));
   EXPECT_EQ(userBytes(buffer - 100, 100), std::vector<uint8_t>(100, 0)) << "before the buffer";
   EXPECT_TRUE(holdsPattern(neighbour, 2 * kPage, 0x77));
   EXPECT_EQ(clear(a_, 0), 0);
   // Now read-only, the buffer is refused for the next transfer from the device.
   EXPECT_EQ(addFrom(a_, 0, kFinite, buffer, size), kPageListFailed);
}

// Unmapped after the add, a ring's pages stay pinned for the device, lap after lap; memory
// mapped afterwards never receives a byte of the stream.
TEST_F(DmaUserAccessTest, ARingUnmappedAfterTheAddKeepsTheDeviceWritingIntoItsPinnedPages)
{
   const uint64_t size = 2 * kPage;
   const uint64_t ring = placeZeros(size);
   ASSERT_EQ(addFrom(a_, 2, kRing, ring, size), 0);
   loader_->userSpace().unmap(ring);
   std::vector<uint64_t> later;
   for (int i = 0; i < 4; ++i)
   {
      later.push_back(placeZeros(size));
   }
   ASSERT_EQ(start(a_, 2), 0);
   EXPECT_GE(waitForCount(a_, 2, 5 * size), 5 * size);
   ASSERT_EQ(stop(a_, 2), 0);
   EXPECT_EQ(clear(a_, 2), 0);
   for (const uint64_t address : later)
   {
      EXPECT_EQ(userBytes(address, size), std::vector<uint8_t>(size, 0));
   }
   uint8_t byte = 0;
   EXPECT_FALSE(loader_->userSpace().read(ring, &byte, 1)) << "the ring stays unmapped";
}

}  // namespace
}  // namespace board
