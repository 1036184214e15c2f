// The device-window calls from user mode: the driver loaded, the board added and set up, a
// session opened, and "flashWindow" reached by name through the ioctl road, with the flash
// traffic the board saw and the bytes that came back.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <driver_session.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <flashimage/flash_image.h>
#include <qvsim/heap.h>

#include "flash_fixture.h"

namespace flash_test
{
namespace
{

namespace calls = qv5917_driver::calls;

// The name and length given match no registered window.
constexpr int32_t kNotRegistered = -240024;
// A get, set, read or write of zero bytes.
constexpr int32_t kNullBuffer = -240031;
// The offset and size reach past the end of the flash window.
constexpr int32_t kRange = -240029;

// Runs each call on "flashWindow" with the host-side image as the reference for what the flash
// should hold. The image is not updated when a test writes, so expectations after a write start
// from it and add the change, or use the flash's own contents.
class WindowCallsTest : public qvtest::DriverSessionTest
{
protected:
   // The order matters: the image must be in the flash before the base set-up brings the board up
   // and checks it, and the name can only be placed once that set-up has created the user space.
   // The transaction count runs even with logging off, so it is cleared last to drop the set-up's
   // own traffic.
   void SetUp() override
   {
      // A pattern over the manufacturing data of a good board, so that set-up passes level 4.
      image = pattern(0xA000, 0x5C);
      const std::vector<uint8_t> good = qvsim::defaultFlashImage();
      for (const qvsim::FlashMapLayout& m : qvsim::flashMapLayout())
      {
         if (m.name == "Manufacturing")
         {
            std::copy(good.begin() + m.offset, good.begin() + m.offset + m.size,
                      image.begin() + m.offset);
         }
      }
      board->flash().loadImage(image);
      qvtest::DriverSessionTest::SetUp();
      name = place("flashWindow");
      board->flash().setLogging(true);
      board->flash().clearTransactions();
   }

   // A name size of 11 is the length of "flashWindow" without a terminator. Get can answer from
   // the sector already buffered, and reads the flash when that sector is not there yet.
   int32_t get(uint64_t offset, uint64_t size, uint64_t destination, uint64_t nameSize = 11)
   {
      return call<calls::deviceWindow_get_In, calls::deviceWindow_get_Out>(
          calls::kCode_deviceWindow_get, {name, nameSize, offset, size, destination, 0});
   }
   // Takes the same arguments as get but refreshes from the flash first, so a change that was only
   // set is lost.
   int32_t read(uint64_t offset, uint64_t size, uint64_t destination)
   {
      return call<calls::deviceWindow_read_In, calls::deviceWindow_read_Out>(
          calls::kCode_deviceWindow_read, {name, 11, offset, size, destination, 0});
   }
   // The user address comes before the offset and size here, unlike in get and read. Set changes
   // the buffered bytes and leaves the flash alone until a write or flush.
   int32_t set(uint64_t source, uint64_t offset, uint64_t size, uint64_t nameSize = 11)
   {
      return call<calls::deviceWindow_set_In, calls::deviceWindow_set_Out>(
          calls::kCode_deviceWindow_set, {name, nameSize, source, offset, size, 0});
   }
   // The block is zeroed first, so fields not assigned here go out as 0.
   int32_t write(uint64_t source, uint64_t offset, uint64_t size, bool force)
   {
      calls::deviceWindow_write_In in{};
      in.nameAddress = name;
      in.nameSize = 11;
      in.dataAddress = source;
      in.offset = offset;
      in.byteCount = size;
      in.force = force ? 1 : 0;
      return call<calls::deviceWindow_write_In, calls::deviceWindow_write_Out>(
          calls::kCode_deviceWindow_write, in);
   }
   // Carries no data address: it sends what is already buffered for the range.
   int32_t flush(uint64_t offset, uint64_t size, bool force)
   {
      calls::deviceWindow_flush_In in{};
      in.nameAddress = name;
      in.nameSize = 11;
      in.offset = offset;
      in.byteCount = size;
      in.force = force ? 1 : 0;
      return call<calls::deviceWindow_flush_In, calls::deviceWindow_flush_Out>(
          calls::kCode_deviceWindow_flush, in);
   }
   // The range must lie within the 0xA000 bytes of the image, although the flash itself is larger.
   std::vector<uint8_t> imageBytes(size_t offset, size_t size) const
   {
      return std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + size);
   }

   uint64_t name = 0;
   std::vector<uint8_t> image;
};

// None of these queries needs the flash contents, so the transaction count stays at zero.
TEST_F(WindowCallsTest, TheFlashWindowIsRegisteredAtLevelThree)
{
   calls::deviceWindow_getNumberOfRegistrations_Out count{};
   EXPECT_EQ((call<calls::deviceWindow_getNumberOfRegistrations_In>(
                 calls::kCode_deviceWindow_getNumberOfRegistrations,
                 calls::deviceWindow_getNumberOfRegistrations_In{0}, &count)),
             0);
   // Level 3 registers the flash window, level 5 the non-isolated FPGA's, level 9 the
   // isolated FPGA's.
   EXPECT_EQ(count.count, 3u);
   // Three name slots of 64 bytes each.
   const uint64_t names = loader->userSpace().map(192);
   // The extra parentheses keep the comma between the template arguments from splitting the
   // macro's arguments.
   EXPECT_EQ((call<calls::deviceWindow_getRegistrationNames_In,
                   calls::deviceWindow_getRegistrationNames_Out>(
                 calls::kCode_deviceWindow_getRegistrationNames, {names, 0})),
             0);
   // The zero fill makes the comparison cover the padding after each name too.
   std::vector<uint8_t> slots(192, 0);
   std::memcpy(slots.data(), "flashWindow", 11);
   std::memcpy(slots.data() + 64, "NisoFpgaWindow", 14);
   std::memcpy(slots.data() + 128, "IsoFpgaWindow", 13);
   EXPECT_EQ(user(names, 192), slots);
   calls::deviceWindow_getSizeInBytes_Out size{};
   EXPECT_EQ((call<calls::deviceWindow_getSizeInBytes_In>(calls::kCode_deviceWindow_getSizeInBytes,
                                                          {name, 11, 0}, &size)),
             0);
   EXPECT_EQ(size.size, 0x100000u);
   EXPECT_EQ(board->flash().transactionCount(), 0u);
}

TEST_F(WindowCallsTest, BytesAndFlashTrafficOfGetWriteReadByName)
{
   const uint64_t out = loader->userSpace().map(16);
   // Eight bytes at the end of the sector at 0x9000 still cost a read of all 4 KiB, which leaves
   // that sector buffered for the calls below.
   EXPECT_EQ(get(0x9FF8, 8, out), 0);
   EXPECT_EQ(user(out, 8), imageBytes(0x9FF8, 8));
   EXPECT_EQ(board->flash().transactions(), sectorRead(0x9000, image));

   // A write of bytes equal to the flash's, force clear: no flash traffic at all.
   board->flash().clearTransactions();
   // These bytes come from the sector just read, so the write can be compared with the buffer
   // without going to the flash.
   const uint64_t same = loader->userSpace().place(image.data() + 0x9FF0, 8);
   EXPECT_EQ(write(same, 0x9FF0, 8, false), 0);
   EXPECT_EQ(board->flash().transactionCount(), 0u);

   // Changed bytes: one sector write with exactly the new bytes.
   const std::vector<uint8_t> bytes = {1, 2, 3, 4};
   const uint64_t source = loader->userSpace().place(bytes.data(), bytes.size());
   EXPECT_EQ(write(source, 0x9010, 4, false), 0);
   // 0x9010 is offset 0x10 in its sector. The rest of the sector is erased along with it, so all 4
   // KiB must be programmed again with the old bytes around the four new ones.
   std::vector<uint8_t> sector = imageBytes(0x9000, 0x1000);
   std::copy(bytes.begin(), bytes.end(), sector.begin() + 0x10);
   EXPECT_EQ(board->flash().transactions(), sectorWrite(0x9000, sector));
   EXPECT_EQ(board->flash().bytes(0x9000, 0x1000), sector);

   // set, then read: read refreshes from the flash, so the set change is gone.
   EXPECT_EQ(set(same, 0x9010, 4), 0);
   board->flash().clearTransactions();
   EXPECT_EQ(read(0x9010, 4, out), 0);
   EXPECT_EQ(user(out, 4), bytes);
   // The expected bytes come from the flash because the fixture's image lacks the four bytes
   // written above.
   EXPECT_EQ(board->flash().transactions(), sectorRead(0x9000, board->flash().image()));
   // After the refresh the buffer equals the flash, so a flush without force has nothing to
   // program.
   EXPECT_EQ(flush(0x9000, 0x1000, false), 0);
   EXPECT_EQ(board->flash().programs(), 0u);
}

// The ends are worked out against 0x100000: 0xFFFFE + 4 = 0x100002 is two bytes too far. In the
// last case 0x10 + (UINT64_MAX - 8) wraps to 7, which a plain test of the sum would accept. A name
// cut to 10 bytes must not match as a prefix.
TEST_F(WindowCallsTest, RefusalsCopyNothingAndAllocateNoBufferForOversizedRequests)
{
   const uint64_t out = loader->userSpace().place("\xAA\xAA\xAA\xAA", 4);
   const std::vector<uint8_t> untouched(4, 0xAA);
   struct Case
   {
      const char* what;
      uint64_t nameSize;
      uint64_t offset;
      uint64_t size;
      int32_t code;
   };
   const Case cases[] = {
       {"name one byte short", 10, 0, 4, kNotRegistered},
       {"zero bytes", 11, 0, 0, kNullBuffer},
       {"past the end", 11, 0xFFFFE, 4, kRange},
       {"an absurd size", 11, 0, 1ull << 40, kRange},
       {"offset plus size wraps", 11, 0x10, UINT64_MAX - 8, kRange},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      // The oversized requests allocate exactly what a zero-length one does: no buffer.
      qvsim::heap::resetCounters();
      get(0, 0, out);
      // The road to the driver makes allocations of its own, so the baseline is a measured count
      // and not zero.
      const uint64_t zeroLength = qvsim::heap::mallocCalls();
      qvsim::heap::resetCounters();
      EXPECT_EQ(get(c.offset, c.size, out, c.nameSize), c.code);
      // Only range refusals are held to the baseline; the other codes are checked for their result
      // alone.
      if (c.code == kRange)
      {
         EXPECT_EQ(qvsim::heap::mallocCalls(), zeroLength);
      }
      EXPECT_EQ(user(out, 4), untouched);
      // Set uses the same buffer as its source and must refuse with the same code.
      EXPECT_EQ(set(out, c.offset, c.size, c.nameSize), c.code);
   }
   EXPECT_EQ(board->flash().transactionCount(), 0u);
}

// The levels go down, up, down and up again, so the window must come back after it was removed as
// well as disappear. With targets of 4 or less the two FPGA windows are not registered, which
// leaves a count of 0 or 1.
TEST_F(WindowCallsTest, ResetsBelowLevelThreeRemoveTheFlashWindow)
{
   struct Case
   {
      uint32_t level;
      uint64_t windows;
   };
   for (const Case& c : {Case{2, 0}, Case{3, 1}, Case{1, 0}, Case{4, 1}})
   {
      SCOPED_TRACE(c.level);
      calls::dravk_reset_In reset{};
      reset.targetLevel = c.level;
      EXPECT_EQ(
          (call<calls::dravk_reset_In, calls::dravk_reset_Out>(calls::kCode_dravk_reset, reset)),
          -52010);
      // The reset answers -52010 each time, and the queries then run on a newly opened session.
      // The name lives in user memory and is still usable there.
      loader->close(session);
      ASSERT_EQ(loader->open(device, &session), 0);
      calls::deviceWindow_getNumberOfRegistrations_Out count{};
      call<calls::deviceWindow_getNumberOfRegistrations_In>(
          calls::kCode_deviceWindow_getNumberOfRegistrations,
          calls::deviceWindow_getNumberOfRegistrations_In{0}, &count);
      EXPECT_EQ(count.count, c.windows);
      calls::deviceWindow_getSizeInBytes_Out size{};
      // The size query must agree with the count: once the window is gone the name is not
      // registered and the size stays 0.
      EXPECT_EQ((call<calls::deviceWindow_getSizeInBytes_In>(
                    calls::kCode_deviceWindow_getSizeInBytes, {name, 11, 0}, &size)),
                c.windows == 1 ? 0 : kNotRegistered);
      EXPECT_EQ(size.size, c.windows == 1 ? 0x100000u : 0u);
   }
}

}  // namespace
}  // namespace flash_test
