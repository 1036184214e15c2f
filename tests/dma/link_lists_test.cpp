// Chunky links, link memory and the three list shapes, checked against the link format as the
// board's walker reads it from link memory.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <board/link_walker.h>
#include <qvbral/protons/WEXEL/tWEXELSGL.h>
#include <qvsim/dma.h>
#include <qvtest.h>
#include <wexelTools/sgl/FiniteAndContinuousSGL.h>

namespace
{

using nQVBRAL000::tDMASegment;
using nQVBRAL000::tWEXELSGL;
using nQVBRAL000::tWEXELSGLChunkyLink;
using nQVBRALS100::tStatus;

// Fixture for single links. It owns the memory behind them, so a test may hold several links at
// once, chained or not.
class LinkTest : public qvtest::KernelHeapTest
{
protected:
   // A link over `size` bytes of host memory (bus address made up).
   std::unique_ptr<tWEXELSGLChunkyLink> link(uint32_t size, tWEXELSGLChunkyLink* previous = nullptr)
   {
      // The extra two words make up for the truncating division and leave slack: 36 bytes give 4 +
      // 2 words, or 48 bytes. Growing the outer vector moves the inner ones without moving their
      // buffers, so pointers held by earlier links stay valid. The bus address below uses the size
      // after this push, so the first link sits at 0x100001000 and the next 0x1000 higher.
      memory_.push_back(std::vector<uint64_t>(size / 8 + 2, 0));
      tStatus status;
      auto l = std::make_unique<tWEXELSGLChunkyLink>(
          previous, tDMASegment{0x100000000ull + 0x1000 * memory_.size(), size},
          memory_.back().data(), status);
      EXPECT_TRUE(status.isSuccess());
      return l;
   }
   // The offset counts bytes from the start of the link header, so entries begin at 16.
   static uint32_t word(const tWEXELSGLChunkyLink& l, uint32_t offset)
   {
      uint32_t v;
      std::memcpy(&v, reinterpret_cast<const uint8_t*>(l.getHeader()) + offset, 4);
      return v;
   }
   std::vector<std::vector<uint64_t>> memory_;
};

TEST_F(LinkTest, RoomChecksRefuseWhatDoesNotFitAndWriteNothing)
{
   // The 16-byte header and one 16-byte transfer fill this link exactly. The second transfer must
   // be refused and leave the count at 32.
   auto l = link(32);
   tStatus status;
   l->addTransfer(0x1000, 64, status);
   EXPECT_TRUE(status.isSuccess());
   l->addTransfer(0x2000, 64, status);
   EXPECT_EQ(status.getCode(), nQVBRALS100::kStatusMemoryFull);
   EXPECT_EQ(l->getBytesInUse(), 32u);

   auto s = link(40);
   // The first status still holds the memory-full code, so the second link gets a fresh one.
   tStatus ok;
   s->addTransfer(0x1000, 8, ok);
   // 99 is no possible result here, so reading 32 below proves that the call stored the offset.
   // The entry is a data word at 32 followed by its control word at 36, with the register offset
   // 0x10 in the low bits.
   uint32_t at = 99;
   s->addSelfConfig(0x10, 0x1234, 4, at, ok);  // 8 bytes left: a self-config entry fits
   EXPECT_TRUE(ok.isSuccess());
   EXPECT_EQ(at, 32u);
   EXPECT_EQ(word(*s, 32), 0x1234u);
   EXPECT_EQ(word(*s, 36), 0x90000010u);
}

TEST_F(LinkTest, SelfConfigDataIsRepeatedByByteDepth)
{
   EXPECT_EQ(tWEXELSGLChunkyLink::expandSelfConfigData(0xAB, 1), 0xABABABABu);
   EXPECT_EQ(tWEXELSGLChunkyLink::expandSelfConfigData(0x1234, 2), 0x12341234u);
   EXPECT_EQ(tWEXELSGLChunkyLink::expandSelfConfigData(0x12345678, 4), 0x12345678u);
}

TEST_F(LinkTest, EntryBoundariesAndCopiesNeverSplitAnEntry)
{
   tStatus status;
   uint32_t at = 0;
   auto tt = link(512);
   tt->addTransfer(0x1000, 1, status);
   tt->addTransfer(0x2000, 2, status);
   // Boundaries count from the first entry, not from the header. The two transfers cover 0 to 16
   // and 16 to 32, so 24 rounds down to 16, while 32 is already an end.
   EXPECT_EQ(tt->findEntryBoundary(24), 16u);
   EXPECT_EQ(tt->findEntryBoundary(32), 32u);
   auto st = link(512);
   st->addSelfConfig(4, 1, 4, at, status);
   st->addTransfer(0x3000, 3, status);
   // The self-configuration entry takes 8 bytes and the transfer runs from 8 to 24, so 16 lies
   // inside the transfer and rounds down to 8.
   EXPECT_EQ(st->findEntryBoundary(16), 8u);

   // 20 bytes of room and a transfer next: 16 bytes; 12 bytes of room: 8 only before a
   // self-configuration entry.
   auto twenty = link(36);
   EXPECT_EQ(tt->copyEntries(0, *twenty, 100), 16u);
   auto twelve = link(36);
   twelve->addSelfConfig(8, 2, 4, at, status);
   // Nothing is copied here, so the target still has its 12 bytes for the next check. There the
   // 8-byte entry fits, and the 4 bytes then left cannot take the transfer after it.
   EXPECT_EQ(tt->copyEntries(0, *twelve, 100), 0u);
   EXPECT_EQ(st->copyEntries(0, *twelve, 100), 8u);
   ASSERT_TRUE(status.isSuccess());
}

TEST_F(LinkTest, HeadersNameTheSuccessorAndTheLastFlagFollowsIt)
{
   tStatus status;
   auto first = link(512);
   auto second = link(512, first.get());
   // The entry must be in place before the first link's header is written, because word 0 of a
   // header holds the size of the following link: 16 header bytes plus 16 for this transfer.
   second->addTransfer(0x1000, 100, status);
   first->writeHeader();
   EXPECT_EQ(word(*first, 0), 32u);
   EXPECT_EQ(word(*first, 8), static_cast<uint32_t>(second->getLinkMemory().address));
   second->setNext(nullptr);
   second->writeHeader();
   EXPECT_EQ(word(*second, 0), 0u);
   EXPECT_EQ(word(*second, 8), 0u);
   EXPECT_EQ(word(*second, 4), tWEXELSGLChunkyLink::kLastLinkFlag);
   // Given a successor again, the link is no longer the last one.
   second->setNext(first.get());
   // No writeHeader call comes between, so setNext itself has to clear the flag.
   EXPECT_EQ(word(*second, 4), 0u);
}

// Lists over link memory allocated through a DMA configuration without a device (bus addresses
// of a 32-bit device).
class ListTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      // Faults left by an earlier test are dropped, so the check in TearDown speaks for this test
      // alone.
      qvsim::dma::clearFaults();
      config_.setDMAType(nQVBRAL000::tDMAConfiguration::kDMAType64Bit);
   }
   void TearDown() override
   {
      EXPECT_TRUE(qvsim::dma::faults().empty());
      qvtest::KernelHeapTest::TearDown();
   }
   // n transfers of 4096 bytes each at made-up bus addresses.
   void fill(tWEXELSGL& list, uint32_t n)
   {
      tStatus status;
      for (uint32_t i = 0; i < n; ++i)
      {
         list.addTransfer(0x10000000ull + 0x1000 * i, 4096, status, false);
      }
      // A failed assertion returns from this helper only; the calling test goes on.
      ASSERT_TRUE(status.isSuccess());
   }
   // Counts transfers per link at 16 bytes each, so it suits lists without the 8-byte
   // self-configuration entries. The loop ends at a null successor or back at the head, which
   // covers finite lists and rings, but the list must have a head.
   static std::vector<uint32_t> entriesPerLink(const tWEXELSGL& list)
   {
      std::vector<uint32_t> out;
      const tWEXELSGLChunkyLink* l = list.getHead();
      do
      {
         out.push_back(l->getEntryBytes() / 16);
         l = l->getNext();
      } while (l != nullptr && l != list.getHead());
      return out;
   }
   qvsim::board::ListShape walk(const tWEXELSGL& list)
   {
      // The walk starts from the address and size of the first link alone; each later link is
      // found through the header before it.
      const nQVBRAL000::tLinkInformation first = list.getLinkInformation();
      qvsim::board::ListShape shape;
      std::string error;
      EXPECT_TRUE(qvsim::board::walkList(first.address, first.size, &shape, &error)) << error;
      return shape;
   }
   nQVBRAL000::tDMAConfiguration config_;
};

TEST_F(ListTest, LinkMemoryIsCarvedInto512ByteSlotsOfOneBlockPerPage)
{
   tWEXELSGL list;
   tStatus status;
   list.initialize(&config_, 512, status);
   // initialize already made one link, so eight more give nine. Eight 512-byte slots fill 4096
   // bytes, and the ninth must lie in another page.
   for (int i = 0; i < 8; ++i)
   {
      list.appendLink(status);
   }
   ASSERT_TRUE(status.isSuccess());
   const uint64_t first = list.getHead()->getLinkMemory().address;
   uint64_t slot = 0;
   for (const tWEXELSGLChunkyLink* l = list.getHead(); l != nullptr; l = l->getNext(), ++slot)
   {
      const uint64_t address = l->getLinkMemory().address;
      if (slot < 8)
      {
         EXPECT_EQ(address, first + 512 * slot) << slot;
      }
      else
      {
         EXPECT_NE(address / 4096, first / 4096) << "the ninth link starts a new block";
      }
   }
   EXPECT_EQ(slot, 9u);
}

TEST_F(ListTest, BalanceEvensOutTheLinksOfARing)
{
   tWEXELSGL list;
   tStatus status;
   // A 64-byte link has 48 bytes after its header, room for three transfers. Seven therefore fill
   // as 3, 3, 1, and balancing leaves the larger share in front.
   list.initialize(&config_, 64, status);
   fill(list, 7);
   EXPECT_EQ(entriesPerLink(list), (std::vector<uint32_t>{3, 3, 1}));
   list.balance();
   EXPECT_EQ(entriesPerLink(list), (std::vector<uint32_t>{3, 2, 2}));
}

TEST_F(ListTest, RingsOfTwoLinksAndTheDoubledSingleLink)
{
   tStatus status;
   wexeltools::tContinuousSGL big;
   big.initialize(&config_, 4096, status);
   // One 4096-byte link holds (4096 - 16) / 16 = 255 transfers, so 256 is the smallest count that
   // needs a second link.
   fill(big, 256);
   EXPECT_EQ(entriesPerLink(big), (std::vector<uint32_t>{255, 1}));
   big.makeContinuous(true, status);
   EXPECT_EQ(entriesPerLink(big), (std::vector<uint32_t>{128, 128}));
   const qvsim::board::ListShape ring = walk(big);
   EXPECT_TRUE(ring.ring);
   ASSERT_EQ(ring.links.size(), 2u);
   EXPECT_NE(ring.links[1].flags & qvsim::board::link::kPairFlag, 0u);

   wexeltools::tContinuousSGL small;
   small.initialize(&config_, 4096, status);
   fill(small, 10);
   small.makeContinuous(true, status);
   ASSERT_TRUE(status.isSuccess());
   const qvsim::board::ListShape doubled = walk(small);
   ASSERT_EQ(doubled.links.size(), 2u);
   EXPECT_EQ(doubled.links[0].bytesInUse, 4096u);
   EXPECT_EQ(doubled.links[1].bytesInUse, 4096u);
   // One lap moves the ten transfers 51 times over, without a break in the sequence.
   const std::vector<qvsim::board::LinkEntry> lap = qvsim::board::transfers(doubled);
   // Two full links hold 2 * 255 = 510 transfers. As 255 is no multiple of ten, the first link
   // ends after the fifth transfer of a round and the second starts with the sixth, at 0x10005000;
   // only the two together close the sequence.
   ASSERT_EQ(lap.size(), 510u);
   for (size_t i = 0; i < lap.size(); ++i)
   {
      ASSERT_EQ(lap[i].address, 0x10000000ull + 0x1000 * (i % 10)) << i;
   }
}

TEST_F(ListTest, FiniteOnlyEndsAndBothListsJoinFiniteToRing)
{
   tStatus status;
   wexeltools::tFiniteSGL finite;
   wexeltools::tContinuousSGL ring;
   // The pair is built before either list has links, so it must look at the lists when it is used
   // and not keep what it saw here.
   wexeltools::tFiniteAndContinuousSGL both(finite, ring);
   finite.initialize(&config_, 512, status);
   ring.initialize(&config_, 512, status);
   fill(finite, 40);
   // The ring is still empty, so this commit has to end the finite list itself. Its 40 transfers
   // exceed the 31 that fit a 512-byte link, so the last flag is sought on the final link.
   both.commit(status);
   qvsim::board::ListShape shape = walk(finite);
   EXPECT_FALSE(shape.ring);
   EXPECT_NE(shape.links.back().flags & qvsim::board::link::kLastFlag, 0u);
   EXPECT_EQ(static_cast<nQVBRAL000::tLinkInformation>(both).address,
             finite.getLinkInformation().address);

   // The same finite list restarted with a ring behind it: the old tail no longer ends it.
   finite.uninitialize();
   finite.initialize(&config_, 512, status);
   fill(finite, 40);
   fill(ring, 3);
   finite.makeFinite(status);
   // makeContinuous is not called on the ring in this test, so the commit both closes the ring and
   // joins the finite tail to it.
   both.commit(status);
   ASSERT_TRUE(status.isSuccess());
   shape = walk(finite);
   EXPECT_TRUE(shape.ring);
   EXPECT_EQ(shape.links[shape.ringStart].busAddress, ring.getLinkInformation().address);
   for (const qvsim::board::Link& l : shape.links)
   {
      EXPECT_EQ(l.flags & qvsim::board::link::kPairFlag, 0u);
   }
   // Subtracting the transfers from ringStart on leaves just the finite part, however often the
   // ring repeats its three.
   EXPECT_EQ(qvsim::board::transfers(shape).size() -
                 qvsim::board::transfers(shape, shape.ringStart).size(),
             40u);
   // Locals are destroyed in reverse order, the ring before the finite list, so the two are
   // separated while the links of both still exist.
   finite.disconnect();
}

// The format the chip reads, as the board's walker checks it: a finite list with a transfer
// and a self-configuration entry reads back; a header flag other than last and pair, a
// self-configuration control word with bit 29 or 30 set or with the reserved size code each
// make the link unreadable.
TEST_F(ListTest, TheWalkerRefusesFlagsAndControlWordsTheFormatDoesNotHave)
{
   tStatus status;
   wexeltools::tFiniteSGL list;
   list.initialize(&config_, 512, status);
   uint32_t at = 0;
   fill(list, 1);
   list.addSelfConfig(0x10, 0x1234, 4, status, false, at);
   list.makeFinite(status);
   list.commit(status);
   ASSERT_TRUE(status.isSuccess());
   // The transfer occupies bytes 16 to 32, so the self-configuration data word is at 32 and its
   // control word at 36, the at + 4 of the cases below.
   ASSERT_EQ(at, 32u);
   uint8_t* bytes = reinterpret_cast<uint8_t*>(list.getHead()->getHeader());
   const nQVBRAL000::tLinkInformation first = list.getLinkInformation();
   struct Case
   {
      const char* what;
      uint32_t offset;  // of the word changed, in the link
      // The mask is added to the bits already there, so the pair flag case keeps the last flag and
      // tests both together.
      uint32_t orMask;
      bool readable;
   };
   const Case cases[] = {
       {"as built", 4, 0, true},
       {"the pair flag", 4, qvsim::board::link::kPairFlag, true},
       {"a header flag bit 29", 4, 1u << 29, false},
       {"a header flag bit 0", 4, 1u, false},
       {"control bit 29", at + 4, 1u << 29, false},
       {"control bit 30", at + 4, 1u << 30, false},
       {"the reserved size code", at + 4, qvsim::board::link::kSelfConfigSizeReserved, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      uint32_t word;
      std::memcpy(&word, bytes + c.offset, 4);
      const uint32_t changed = word | c.orMask;
      std::memcpy(bytes + c.offset, &changed, 4);
      qvsim::board::Link link;
      std::string error;
      EXPECT_EQ(qvsim::board::readLink(first.address, first.size, &link, &error), c.readable)
          << error;
      // The original word is put back after each case, so every case differs from the built link
      // in one word only.
      std::memcpy(bytes + c.offset, &word, 4);
   }
   list.uninitialize();
}

}  // namespace
