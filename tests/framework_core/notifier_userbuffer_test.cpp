// IO notifiers, user buffers, the codegen out-copy and user memory maps.

#include <cstring>

#include <qvbral/protons/memory/tPageList.h>
#include <qvoxm/dma.h>
#include <qvoxm/heap.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include "framework_fixture.h"

namespace fwtest
{
namespace
{

using nQVBRAL000::tIONotifier;
using nQVBRAL000::tUserBuffer;

constexpr uint32_t kPort = 5917;

// Expected wire layout: userValue at offset 0, size at 8, payload at 12 and tail at 44, which
// makes 48 bytes without padding.
struct Message
{
   uint64_t userValue;
   uint32_t size;
   uint8_t payload[32];
   uint32_t tail;
};
static_assert(sizeof(Message) == 48);

Message decode(const qvsim::SocketMessage& m)
{
   Message out{};
   EXPECT_EQ(m.bytes.size(), 48u);
   // A failed EXPECT does not stop the test, so the copy is limited to the bytes received; for a
   // short message the rest of out stays zero.
   std::memcpy(&out, m.bytes.data(), std::min<size_t>(m.bytes.size(), 48));
   return out;
}

class IONotifierTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      qvsim::clearSocketMessages();
   }
   void TearDown() override
   {
      // Counts the socket buffers before the base fixture is torn down; one left here was neither
      // sent nor released.
      EXPECT_EQ(qvsim::liveKernelObjects().socketBuffers, 0u);
      qvsim::clearSocketMessages();
      qvtest::KernelHeapTest::TearDown();
   }
};

// Five calls after open give three messages: 32 bytes are sent, 33 are refused, a null payload of
// size 0 is sent, the first close sends a type 2 message and the second sends none.
TEST_F(IONotifierTest, MessagesCarryAtMost32PayloadBytes)
{
   tIONotifier notifier;
   tStatus status;
   notifier.open({0xA1B2C3D4E5F60718ull, kPort}, status);
   ASSERT_TRUE(status.isSuccess());
   ASSERT_TRUE(notifier.isOpen());

   uint8_t payload[33];
   for (int i = 0; i < 33; ++i)
   {
      // Values run from 1 to 33, so no payload byte is zero and payload can be told from zero
      // padding.
      payload[i] = static_cast<uint8_t>(i + 1);
   }
   notifier.notify(payload, 32, status);
   EXPECT_TRUE(status.isSuccess());
   // A separate status keeps the expected refusal away from the calls that follow.
   tStatus tooBig;
   notifier.notify(payload, 33, tooBig);
   EXPECT_EQ(tooBig.getCode(), -52005);
   notifier.notify(nullptr, 0, status);
   EXPECT_TRUE(status.isSuccess());
   notifier.close();
   notifier.close();  // closed: sends nothing
   EXPECT_FALSE(notifier.isOpen());

   const auto messages = qvsim::socketMessages(kPort);
   ASSERT_EQ(messages.size(), 3u);
   const uint32_t types[3] = {1, 1, 2};
   const uint32_t sizes[3] = {32, 0, 0};
   for (int i = 0; i < 3; ++i)
   {
      EXPECT_EQ(messages[i].type, types[i]) << i;
      const Message m = decode(messages[i]);
      EXPECT_EQ(m.userValue, 0xA1B2C3D4E5F60718ull);
      EXPECT_EQ(m.size, sizes[i]);
      EXPECT_EQ(m.tail, 0u);
      for (uint32_t b = 0; b < 32; ++b)
      {
         // Bytes past the stated size must be zero; for the two messages of size 0 that means all
         // 32.
         EXPECT_EQ(m.payload[b], b < sizes[i] ? payload[b] : 0) << i << ":" << b;
      }
   }
}

TEST_F(IONotifierTest, KernelLayerFailures)
{
   tIONotifier notifier;
   {
      // The fault lasts for this block only, so the same notifier can be opened normally right
      // after it.
      qvsim::faults::ScopedFault noBuffer("createKernelSocketBuffer", 1);
      tStatus status;
      notifier.open({1, kPort}, status);
      EXPECT_EQ(status.getCode(), -52000);
      EXPECT_FALSE(notifier.isOpen());
   }
   tStatus status;
   notifier.open({1, kPort}, status);
   ASSERT_TRUE(notifier.isOpen());
   {
      qvsim::faults::ScopedFault noBuffer("createKernelSocketBuffer", 1);
      tStatus s;
      notifier.notify("x", 1, s);
      EXPECT_EQ(s.getCode(), -52000);
   }
   {
      // A failed send comes back translated (-51202 -> -52008); its buffer is released.
      qvsim::faults::ScopedFault noSend("kernelSocketSend", 1);
      tStatus s;
      notifier.notify("x", 1, s);
      EXPECT_EQ(s.getCode(), -52008);
   }
   {
      qvsim::faults::ScopedFault noSend("kernelSocketSend", 1);
      notifier.close();  // reports nothing, releases the buffer, ends closed
   }
   EXPECT_FALSE(notifier.isOpen());
   // No notify or close above got a message through: each lacked either a buffer or a working
   // send.
   EXPECT_TRUE(qvsim::socketMessages(kPort).empty());
}

// ---------------------------------------------------------------- user buffers

class UserBufferTest : public qvtest::KernelHeapTest
{
protected:
   qvsim::UserSpace space_;
};

TEST_F(UserBufferTest, CopiesStayInsideTheBuffer)
{
   qvsim::UserSpace::Scope scope(&space_);
   const uint64_t address = space_.map(4096);
   space_.put<uint64_t>(address + 8, 0x0123456789ABCDEFull);
   // The buffer covers 16 bytes of a 4096-byte mapping, so a copy one byte too long still hits
   // mapped memory and only the bound check can stop it.
   const tUserBuffer buffer(address, 16);
   struct Case
   {
      uint64_t offset;
      uint64_t size;
      bool fatalBefore;
      bool halts;
   };
   // The cases fix the order of the checks: wrap-around, then a fatal status, then the bound.
   // UINT64_MAX + 2 wraps to 1 and halts even with a fatal status, while 8 + 9 = 17 exceeds 16 and
   // halts only without one.
   const Case cases[] = {
       {8, 8, false, false},                               // ends exactly at the end
       {0, 16, false, false},        {8, 9, false, true},  // one byte beyond
       {8, 9, true, false},           // a fatal status returns before the bound check
       {UINT64_MAX, 2, false, true},  // wraps around
       {UINT64_MAX, 2, true, true},   // the wrap check comes first
   };
   uint8_t bytes[16] = {};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.size << " fatal " << c.fatalBefore);
      // Read comes before write on purpose: each successful write puts back the bytes just read,
      // so the value stored at offset 8 survives the loop.
      for (bool isRead : {true, false})
      {
         tStatus status;
         if (c.fatalBefore)
         {
            QV_SET_STATUS(status, -52003);
         }
         // Wrapped in a lambda so that the same copy can run directly or under haltsOnce.
         auto copy = [&]
         {
            if (isRead)
            {
               buffer.read(c.offset, bytes, c.size, status);
            }
            else
            {
               buffer.write(c.offset, bytes, c.size, status);
            }
         };
         if (c.halts)
         {
            EXPECT_TRUE(qvtest::haltsOnce(copy));
         }
         else
         {
            copy();
            // An error already in status must come back unchanged, not be replaced by success.
            EXPECT_EQ(status.getCode(), c.fatalBefore ? -52003 : 0);
         }
      }
   }
   tStatus status;
   uint64_t value = 0;
   // Confirms that data really moves and that the loop left the stored value intact.
   buffer.read(8, &value, 8, status);
   EXPECT_EQ(value, 0x0123456789ABCDEFull);
}

TEST_F(UserBufferTest, UnreadableAddressGivesTheTranslatedKernelCode)
{
   qvsim::UserSpace::Scope scope(&space_);
   const uint64_t address = space_.map(4096);
   // The address was valid once but is now unmapped; 0 + 16 still fits the buffer, so the failure
   // comes from the copy and not from the bound check.
   space_.unmap(address);
   const tUserBuffer buffer(address, 16);
   uint8_t bytes[16];
   tStatus readStatus;
   buffer.read(0, bytes, 16, readStatus);
   EXPECT_EQ(readStatus.getCode(), -52008);
   tStatus writeStatus;
   buffer.write(0, bytes, 16, writeStatus);
   EXPECT_EQ(writeStatus.getCode(), -52008);
}

// The kernel layer counts 32 bits: 4 GiB or more is refused, never truncated.
TEST_F(UserBufferTest, CopiesOf4GiBOrMoreAreRefused)
{
   qvsim::UserSpace::Scope scope(&space_);
   const uint64_t address = space_.map(4096);
   // At 8 GiB the buffer is larger than both copy sizes, so the bound check passes and only the
   // 32-bit limit can refuse them.
   const tUserBuffer buffer(address, 0x200000000ull);
   uint8_t bytes[16] = {};
   qvsim::faults::clear("replicateInboundIOControlBuffer");
   qvsim::faults::clear("replicateOutboundIOControlBuffer");
   // Cut to 32 bits these sizes would be 0 and 16, both of which fit bytes, so a truncated copy
   // would look like a success.
   for (uint64_t size : {0x100000000ull, 0x100000010ull})
   {
      tStatus readStatus;
      buffer.read(0, bytes, size, readStatus);
      EXPECT_EQ(readStatus.getCode(), -52005);
      tStatus writeStatus;
      buffer.write(0, bytes, size, writeStatus);
      EXPECT_EQ(writeStatus.getCode(), -52005);
      tStatus outStatus;
      nQVBRAL200_copyIoctlOutBufferForCodegen(address, bytes, size, &outStatus);
      EXPECT_EQ(outStatus.getCode(), -52005);
   }
   // Zero calls show that the refusal happens before the kernel layer is reached.
   EXPECT_EQ(qvsim::faults::calls("replicateInboundIOControlBuffer"), 0u);
   EXPECT_EQ(qvsim::faults::calls("replicateOutboundIOControlBuffer"), 0u);
}

TEST_F(UserBufferTest, OutCopyRunsEvenAfterAnErrorAndReportsItsOwnFailure)
{
   qvsim::UserSpace::Scope scope(&space_);
   const uint64_t address = space_.map(4096);
   const uint32_t block[2] = {7, static_cast<uint32_t>(-52005)};
   tStatus status;
   // The status already holds an error; the block must still reach user memory and this code must
   // stay in place.
   QV_SET_STATUS(status, -1074097799);
   nQVBRAL200_copyIoctlOutBufferForCodegen(address, block, sizeof(block), &status);
   EXPECT_EQ(status.getCode(), -1074097799);
   EXPECT_EQ(space_.get<uint32_t>(address), 7u);
   EXPECT_EQ(space_.get<uint32_t>(address + 4), static_cast<uint32_t>(-52005));

   space_.unmap(address);
   tStatus failed;
   nQVBRAL200_copyIoctlOutBufferForCodegen(address, block, sizeof(block), &failed);
   // This path reports -52005 for an unmapped address, whereas tUserBuffer::write gives -52008 in
   // the test above.
   EXPECT_EQ(failed.getCode(), -52005);
}

// ---------------------------------------------------------------- user memory maps

class UserMemoryMapTest : public DriverTest
{
};

TEST_F(UserMemoryMapTest, PageListMapsFromThePageOfTheOffset)
{
   const uint64_t pageSize = nQVOXM100_getPageSize();
   nQVOXM_tPageList handle = nQVOXM220_tPageList_createFromAllocation(4, 0);
   ASSERT_NE(handle, nullptr);
   for (uint64_t page = 0; page < 4; ++page)
   {
      void* va = nQVOXM220_tPageList_mapOnePageToKernel(handle, page);
      // Gives each page its own fill, 0xA0 for page 0 up to 0xA3 for page 3, so the first mapped
      // byte tells which page the mapping starts at.
      std::memset(va, static_cast<int>(0xA0 + page), pageSize);
      nQVOXM220_tPageList_unmapOnePageFromKernel(handle, va);
   }
   const nQVBRAL000::tPageList pageList(handle, 4 * pageSize, 0);
   struct Case
   {
      uint64_t offset;
      uint64_t size;
      int32_t result;
      int firstByte;  // of the mapping, -1 when refused
   };
   // The refused case starts half a page in: the mapping call sets -52005 in the device, but the
   // caller of mmap sees -51009.
   const Case cases[] = {
       {pageSize, 1, 0, 0xA1},  // one byte maps one page, starting at page 1
       {2 * pageSize, pageSize, 0, 0xA2},
       {pageSize / 2, pageSize, -51009, -1},  // not page-aligned: -52005
   };
   qvsim::PciFunction board(boardPciConfig());
   const Case* current = nullptr;
   // Installed before add, because the device copies the configuration when it is built. The
   // copied handler still refers to current, so the loop can switch cases on one loaded device.
   config().mmap = [&](nQVBRAL000::tUserMemoryMap& map, tStatus& status)
   { map.mapPageList(pageList, current->offset, current->size, status); };
   load();
   ASSERT_NE(add(board), nullptr);
   qvsim::SessionId session = 0;
   ASSERT_EQ(loader_->open(deviceId_, &session), 0);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.offset);
      // Must be set before mmap, as the handler dereferences it.
      current = &c;
      qvsim::MapId map = 0;
      uint64_t userAddress = 0;
      EXPECT_EQ(loader_->mmap(session, pageSize, nQVOXM_kUserMemMapRead, 0, &map, &userAddress),
                c.result);
      if (c.result == 0)
      {
         EXPECT_EQ(loader_->userSpace().get<uint8_t>(userAddress), c.firstByte);
         // Only a successful call leaves a mapping to remove.
         loader_->munmap(map);
      }
   }
   // The board and the page list are locals that end before TearDown runs, so the driver is
   // unloaded here; the handle is destroyed only after that.
   loader_->unload();  // before the board goes
   nQVOXM220_tPageList_destroy(handle);
}

TEST_F(UserMemoryMapTest, PhysicalAddressMustBePageAligned)
{
   qvsim::PciFunction board(boardPciConfig());
   board.setBar(0, 0x4000, std::make_shared<qvsim::MemoryBar>(0x4000));
   // Starts at a value that is neither success nor the expected error, so the final check also
   // proves that the handler ran.
   int64_t code = 1;
   config().mmap = [&](nQVBRAL000::tUserMemoryMap& map, tStatus& status)
   {
      // Eight bytes past the start of the BAR is not on a page boundary, although the size is a
      // whole 4096 bytes.
      map.mapPhysicalAddress(board.barAddress(0) + 8, 4096, 0, status);
      code = status.getCode();
   };
   load();
   ASSERT_NE(add(board), nullptr);
   qvsim::SessionId session = 0;
   ASSERT_EQ(loader_->open(deviceId_, &session), 0);
   qvsim::MapId map = 0;
   // As with page lists, the caller sees -51009 while the handler's own status holds -52005.
   EXPECT_EQ(loader_->mmap(session, 4096, nQVOXM_kUserMemMapRead, 0, &map), -51009);
   EXPECT_EQ(code, -52005);
   loader_->unload();  // before the board goes
}

}  // namespace
}  // namespace fwtest
