// The flash window over the SST25VF controller and the board's flash model: the exact flash
// traffic of lazy reads and of writes, and a flush that an injected fault interrupts and that
// is then retried.

#include "flash_fixture.h"

namespace flash_test
{
namespace
{

constexpr int64_t kTimeout = -1074118527;

std::vector<SpiTransaction> concat(std::initializer_list<std::vector<SpiTransaction>> parts)
{
   std::vector<SpiTransaction> all;
   for (const auto& p : parts)
   {
      all.insert(all.end(), p.begin(), p.end());
   }
   return all;
}

TEST_F(FlashPathTest, LazyReadsTouchEachSectorOnce)
{
   const std::vector<uint8_t> image = pattern(0xB000, 0x21);
   buildFlashWindow(image);
   std::vector<uint8_t> out(16);
   tStatus status;
   window->get(0x9004, 16, out.data(), status);
   EXPECT_EQ(out, std::vector<uint8_t>(image.begin() + 0x9004, image.begin() + 0x9014));
   EXPECT_EQ(flash().transactions(), sectorRead(0x9000, image));
   flash().clearTransactions();
   window->get(0x9000, 0x1000, std::vector<uint8_t>(0x1000).data(), status);
   EXPECT_EQ(flash().transactionCount(), 0u);
   // refresh reads the whole sector again; read too.
   window->refresh(0x9FFF, 1, status);
   window->read(0x9000, 4, out.data(), status);
   EXPECT_EQ(flash().transactions(), concat({sectorRead(0x9000, image), sectorRead(0x9000, image)}));
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FlashPathTest, AWriteAcrossASectorBoundaryRewritesBothSectors)
{
   const std::vector<uint8_t> image = pattern(0x3000, 0x90);
   buildFlashWindow(image);
   tStatus status;
   // Bytes equal to the flash content, force clear: nothing is written.
   window->write(image.data() + 0x1FFE, 0x1FFE, 4, false, status);
   EXPECT_EQ(flash().transactions(), concat({sectorRead(0x1000, image), sectorRead(0x2000, image)}));
   flash().clearTransactions();

   const std::vector<uint8_t> bytes = {0x00, 0x01, 0x02, 0x03};
   window->write(bytes.data(), 0x1FFE, 4, false, status);
   ASSERT_TRUE(status.isSuccess());
   std::vector<uint8_t> sector1(image.begin() + 0x1000, image.begin() + 0x2000);
   std::vector<uint8_t> sector2(image.begin() + 0x2000, image.begin() + 0x3000);
   sector1[0xFFE] = 0x00;
   sector1[0xFFF] = 0x01;
   sector2[0] = 0x02;
   sector2[1] = 0x03;
   // Each sector from a protected flash: the first write unprotects from power-up state.
   std::vector<SpiTransaction> first = sectorWrite(0x1000, sector1);
   EXPECT_EQ(flash().transactions(), concat({first, sectorWrite(0x2000, sector2)}));
   EXPECT_EQ(flash().bytes(0x1000, 0x1000), sector1);
   EXPECT_EQ(flash().bytes(0x2000, 0x1000), sector2);
   EXPECT_EQ(flash().status(), 0x0C);
   EXPECT_TRUE(flash().writeProtectAsserted());

   // Forced, unchanged: every touched sector is erased and programmed again.
   flash().clearTransactions();
   window->flush(0x1FFF, 2, true, status);
   EXPECT_EQ(flash().erases(), 2u);
   EXPECT_EQ(flash().programs(), 0x2000u);
   EXPECT_EQ(flash().bytes(0x1000, 0x1000), sector1);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FlashPathTest, AnInterruptedFlushIsWrittenAgainWhenRetried)
{
   const std::vector<uint8_t> image = pattern(0x5000, 0x33);
   buildFlashWindow(image);
   tStatus status;
   std::vector<uint8_t> wanted(image.begin() + 0x3000, image.begin() + 0x5000);
   for (size_t i = 0x0F00; i < 0x1100; ++i)
   {
      wanted[i] = static_cast<uint8_t>(~wanted[i]);
   }
   window->set(wanted.data() + 0x0F00, 0x3F00, 0x200, status);  // sectors 3 and 4
   ASSERT_TRUE(status.isSuccess());

   // The flash hangs after the erase and 99 programs of sector 3.
   flash().clearTransactions();
   flash().hangAfter(100);
   window->flush(0x3000, 0x2000, false, status);
   EXPECT_EQ(status.getCode(), kTimeout);
   EXPECT_EQ(flash().erases(), 1u);
   EXPECT_EQ(flash().programs(), 99u);
   EXPECT_EQ(flash().bytes(0x3000 + 99, 1), std::vector<uint8_t>{0xFF});  // half written
   EXPECT_EQ(flash().bytes(0x4000, 0x1000),
             std::vector<uint8_t>(image.begin() + 0x4000, image.begin() + 0x5000));
   EXPECT_TRUE(flash().writeProtectAsserted());

   // Retried without force once the flash is back: both sectors are written.
   flash().resetKnobs();
   flash().clearTransactions();
   tStatus retry;
   window->flush(0x3000, 0x2000, false, retry);
   ASSERT_TRUE(retry.isSuccess());
   EXPECT_EQ(flash().erases(), 2u);
   EXPECT_EQ(flash().bytes(0x3000, 0x2000), wanted);
   // Now clean: a third flush writes nothing.
   flash().clearTransactions();
   window->flush(0x3000, 0x2000, false, retry);
   EXPECT_EQ(flash().transactionCount(), 0u);
}

}  // namespace
}  // namespace flash_test
