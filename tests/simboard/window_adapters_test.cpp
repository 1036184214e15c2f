// The accessor-to-window adapters over the board: the non-isolated FPGA's window as 32-bit
// words, and the isolated FPGA's registers one word at a time through the mailbox.

#include <gtest/gtest.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorToDeviceWindowAdapter.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorToMemoryWindowAdapter.h>

#include "niso_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;

namespace
{

// Checks how two windows turn byte ranges into register accesses, and what each refuses. The
// non-isolated window splits an aligned range into 32-bit bus accesses, while the isolated one
// takes one word per call. Both report through the caller's status, and one already in error stops
// the access, so the cases that expect a new error start with a fresh status.
class WindowAdapterTest : public NisoBoardTest
{
protected:
   drevantsharedsource::MemorySpaceAccessorToMemoryWindowAdapter nisoFpgaWindow{&nisoAdapter,
                                                                                0x1400};
   std::optional<drevantsharedsource::FrontEndAccessorToDeviceWindowAdapter> isoFpgaWindow;

   void SetUp() override
   {
      NisoBoardTest::SetUp();
      // Built after the base SetUp because it takes the address of the object held in mailbox,
      // which must exist by then.
      isoFpgaWindow.emplace(&*mailbox, 0x1800);
   }
};

TEST_F(WindowAdapterTest, TheNonIsolatedWindowMovesAlignedWords)
{
   uint32_t words[2] = {};
   tStatus status;
   nisoFpgaWindow.read(0x200, 8, words, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(words[0], 0x20000u);  // the mailbox status: ready
   EXPECT_EQ(words[1], 0u);        // the address word reads 0
   // One 8-byte call becomes two 4-byte bus reads, in ascending order.
   EXPECT_EQ(board->log(),
             (std::vector<BarAccess>{rd(kNiso + 0x200, 4, 0x20000), rd(kNiso + 0x204, 4, 0)}));
   // 0x13FC + 4 = 0x1400, exactly the window's size.
   nisoFpgaWindow.read(0x13FC, 4, words, status);  // the last word admitted
   const uint32_t scratch[2] = {0x11223344, 0x55667788};
   nisoFpgaWindow.write(scratch, 0xD8, 8, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(niso->value(0xD8), 0x11223344u);
   EXPECT_EQ(niso->value(0xDC), 0x55667788u);
   EXPECT_EQ(nisoFpgaWindow.getSizeInBytes(), 0x1400u);

   struct Unaligned
   {
      // In turn: a size below one word, an offset off a word boundary, and a size that is no
      // multiple of 4.
      uint64_t offset, size;
   } unaligned[] = {{0, 2}, {2, 4}, {0x10, 6}};
   for (const Unaligned& u : unaligned)
   {
      board->clearLog();
      tStatus refused;
      nisoFpgaWindow.read(u.offset, u.size, words, refused);
      EXPECT_EQ(refused.getCode(), -52005) << u.offset << " " << u.size;
      EXPECT_TRUE(board->log().empty());
   }
   std::string text;
   // Aligned, but 0x13FC + 8 = 0x1404 passes the end at 0x1400, which halts instead of setting a
   // status.
   EXPECT_TRUE(qvtest::haltsOnce([&] { nisoFpgaWindow.read(0x13FC, 8, words, status); }, &text));
   EXPECT_NE(text.find("ASSERT(offsetInBytes + sizeInBytes <= memorySpaceSize)"), std::string::npos)
       << text;
}

TEST_F(WindowAdapterTest, TheIsolatedWindowIsOneMailboxTransactionPerWord)
{
   uint32_t word = 0;
   tStatus status;
   isoFpgaWindow->read(0x130, 4, &word, status);
   EXPECT_EQ(word, kIsolatedFpgaSignature);
   const uint32_t value = 0xA5A5F00D;
   isoFpgaWindow->write(&value, 0x148, 4, status);
   EXPECT_EQ(status.getCode(), 0);
   // Looks at the simulated register behind the mailbox, so the check doesn't rely on the window's
   // own read.
   EXPECT_EQ(niso->mailbox().isolatedValue(0x148), 0xA5A5F00Du);
   EXPECT_EQ(isoFpgaWindow->getSizeInBytes(), 0x1800u);

   uint64_t pair = 0;
   tStatus refused;
   // Two whole words at an aligned offset, which the non-isolated window would split, are refused
   // here.
   isoFpgaWindow->read(0x130, 8, &pair, refused);
   EXPECT_EQ(refused.getCode(), -52005);
   EXPECT_EQ(pair, 0u);

   // An error on entry leaves the destination untouched; mailbox time-outs pass through.
   tStatus failed;
   failed.setCode(-52000, "qv5917_driver", "x", 1);
   word = 0x77;
   isoFpgaWindow->read(0x130, 4, &word, failed);
   nisoFpgaWindow.read(0, 4, &word, failed);
   EXPECT_EQ(word, 0x77u);
   // Kept for last, as the mailbox stays unready from here on.
   niso->mailbox().setNeverReady(true);
   tStatus timedOut;
   isoFpgaWindow->read(0x130, 4, &word, timedOut);
   EXPECT_EQ(timedOut.getCode(), -1074116992);
}

}  // namespace
