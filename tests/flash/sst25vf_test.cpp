// The timing-chip controllers over the simulated board: the configuration-port window that
// register 0xC0 describes and the flash geometry checks, the SST25VF controller's exact
// command sequences against the board's flash model, its waits, and the write-protect line.

#include <qv5917_driver/controllers/TMX9Controllers.h>
#include <qvsim/clock.h>

#include "flash_fixture.h"

namespace flash_test
{
namespace
{

using qv5917_driver::TMX9Controllers;
using Flash = nonvolatilememorytools::SST25VFFlashController;

// The flash controller reports this code itself through getTimeoutStatusCode, and writeSector ends
// with it when a wait runs out.
constexpr int64_t kTimeout = -1074118527;
// A sector address that is not a multiple of the sector size, or that lies at or past the end of
// the flash.
constexpr int64_t kRange = -240029;
// The flash size does not divide evenly by the sector size taken from the window register.
constexpr int64_t kNotSectorMultiple = -240030;
// The sector size divides the flash size but is not the 4 KiB that one sector erase covers.
constexpr int64_t kBadSectorSize = -240033;

class ControllersTest : public FlashPathTest
{
protected:
   // The incoming code is the status the construction starts from; the return value is the code it
   // ends with.
   int64_t build(const BoardConfig& config = {}, int64_t incoming = 0)
   {
      return buildControllers(config, incoming);
   }
   Flash& flashController() { return controllers->getFlashController(); }
   // Counts from the last clearLog, and reads of the same offset do not count.
   uint64_t writesTo(uint64_t offset) const
   {
      uint64_t n = 0;
      for (const BarAccess& a : board->log())
      {
         n += (a.write && a.offset == offset) ? 1 : 0;
      }
      return n;
   }
};

// The register packs a base and a size exponent: 0x0004000C is base 0x40000 and 1 << 0x0C = 0x1000
// bytes. That one size serves both as the window's length and as the flash sector size.
TEST_F(ControllersTest, TheWindowRegisterGivesTheDataWindowAndTheSectorSize)
{
   ASSERT_EQ(build(), 0);
   // 0xC0 read for the size and the base, line 7 made an output, 0xC0 read again for the
   // sector size.
   const std::vector<BarAccess> expected = {rd(0xC0, 4, 0x0004000C), rd(0xC0, 4, 0x0004000C),
                                            wr(0x50008, 4, 0x80), rd(0xC0, 4, 0x0004000C)};
   EXPECT_EQ(board->log(), expected);
   const TMX9RegMaps::tWindow& dataWindow = controllers->getConfigPortDataWindow();
   EXPECT_EQ(dataWindow.getAddress(), static_cast<uint8_t*>(mapping) + 0x40000);
   EXPECT_EQ(dataWindow.getMappedSize(), 0x1000u);
   EXPECT_EQ(flashController().getSizeInBytes(), 0x100000u);
   EXPECT_EQ(flashController().getSectorSizeInBytes(), 0x1000u);
   // 0x100000 / 0x1000 = 256.
   EXPECT_EQ(flashController().getNumberOfSectors(), 256u);
   EXPECT_EQ(flashController().getTimeoutStatusCode(), kTimeout);
   EXPECT_EQ(controllers->getWriteProtectController().getLineMask(), 0x80u);
   EXPECT_TRUE(flash().writeProtectAsserted());  // an output at 0: the pin is low
   EXPECT_EQ(board->value(timing::kDioDirection), 0x80u);
}

// The codes also fix the order of the checks. 0x000FF00D is an 8 KiB window from 0xFF000 to
// 0x101000, so it fails both the BAR check and the sector size check, and the BAR code wins.
// 0x00200015 is a 2 MiB window that just fits the 4 MiB BAR; 1 MiB is no multiple of 2 MiB, and
// that is reported ahead of the wrong erase size.
TEST_F(ControllersTest, GeometryAndWindowRefusals)
{
   struct Case
   {
      const char* what;
      uint32_t cpwbsr;
      uint64_t bar0Size;
      int64_t code;
   };
   const Case cases[] = {
       {"2 KiB window: sectors the erase does not fit", 0x0004000B, 0x100000, kBadSectorSize},
       {"8 KiB window", 0x0004000D, 0x100000, kBadSectorSize},
       {"window register 0: one-byte window at 0", 0, 0x100000, kBadSectorSize},
       {"window past the end of BAR 0", 0x000FF00D, 0x100000, -52006},
       {"window offset beyond BAR 0", 0xFFFFFF0C, 0x100000, -52006},
       {"sector larger than the flash", 0x00200015, 0x400000, kNotSectorMultiple},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      BoardConfig config;
      config.configPortWindowControl = c.cpwbsr;
      config.bar0Size = c.bar0Size;
      EXPECT_EQ(build(config), c.code);
      // Each case builds a whole new path, so the previous one has to be released first.
      releasePath();
   }
}

// Without the register read the window stays unmapped, and the sector size is 1 rather than 0, so
// a division by it remains defined.
TEST_F(ControllersTest, AFatalStatusBuildsInertControllersWithoutTraffic)
{
   EXPECT_EQ(build({}, -52005), -52005);
   EXPECT_TRUE(board->log().empty());
   EXPECT_EQ(controllers->getConfigPortDataWindow().getMappedSize(), 0u);
   EXPECT_EQ(flashController().getSectorSizeInBytes(), 1u);
}

// The image ends at 0x3000, so the sector at 0x2000 is its last 4 KiB. The transactions are
// compared one by one, which fixes ascending order as well as the count.
TEST_F(ControllersTest, ReadSectorIsOneReadPerByte)
{
   const std::vector<uint8_t> image = pattern(0x3000, 3);
   ASSERT_EQ(build(), 0);
   flash().loadImage(image);
   flash().clearTransactions();
   std::vector<uint8_t> buffer(0x1000, 0);
   tStatus status;
   flashController().readSector(0x2000, buffer.data(), status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(buffer, std::vector<uint8_t>(image.begin() + 0x2000, image.end()));
   const std::vector<SpiTransaction> seen = flash().transactions();
   ASSERT_EQ(seen.size(), 0x1000u);
   for (uint32_t i = 0; i < 0x1000; ++i)
   {
      ASSERT_EQ(seen[i], spi::read(0x2000 + i, image[0x2000 + i])) << i;
   }
}

// The flash starts as all zeros because programming can only clear bits: the pattern can appear
// only if the erase came first. The zero bytes just below and just above the sector show that the
// erase stayed inside it.
TEST_F(ControllersTest, WriteSectorUnprotectsErasesProgramsAndProtects)
{
   ASSERT_EQ(build(), 0);
   flash().loadImage(std::vector<uint8_t>(0x3000, 0x00));
   const std::vector<uint8_t> bytes = pattern(0x1000, 0x40);
   board->clearLog();
   tStatus status;
   flashController().writeSector(0x1000, bytes.data(), status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(flash().transactions(), sectorWrite(0x1000, bytes));
   EXPECT_EQ(flash().bytes(0x1000, 0x1000), bytes);
   EXPECT_EQ(flash().bytes(0x0FFF, 1), std::vector<uint8_t>{0x00});
   EXPECT_EQ(flash().bytes(0x2000, 1), std::vector<uint8_t>{0x00});
   EXPECT_EQ(flash().erases(), 1u);
   // One program per byte of the sector; none is skipped or repeated.
   EXPECT_EQ(flash().programs(), 0x1000u);
   // Protected again: status bits 0x0C and the line low; the line went high for the write.
   EXPECT_EQ(flash().status(), 0x0C);
   EXPECT_TRUE(flash().writeProtectAsserted());
   std::vector<uint64_t> line;
   for (const BarAccess& a : board->log())
   {
      if (a.write && a.offset == timing::kStaticDigitalOutput)
      {
         line.push_back(a.value);
      }
   }
   EXPECT_EQ(line, (std::vector<uint64_t>{0x80, 0x00}));
   EXPECT_EQ(flash().malformedTransactions(), 0u);
}

// 0x1001 and 0x0FFF are off the 4 KiB grid; 0x100000 and 0x200000 are on it but at or past the 1
// MiB end. Both kinds get the same code.
TEST_F(ControllersTest, AMisalignedSectorSendsNothing)
{
   ASSERT_EQ(build(), 0);
   board->clearLog();
   std::vector<uint8_t> buffer(0x1000, 0);
   for (uint64_t address : {0x1001ull, 0x0FFFull, 0x100000ull, 0x200000ull})
   {
      // A fresh status for each call: a fatal code left by the one before would stop the next call
      // from being tested.
      tStatus status;
      flashController().writeSector(address, buffer.data(), status);
      EXPECT_EQ(status.getCode(), kRange) << address;
      tStatus readStatus;
      flashController().readSector(address, buffer.data(), readStatus);
      EXPECT_EQ(readStatus.getCode(), kRange) << address;
   }
   EXPECT_TRUE(board->log().empty());
}

// An SPI call that is handed a fatal status makes no access, so the protection sequence must run
// on a status that does not carry the time-out, while the caller still gets the time-out code.
TEST_F(ControllersTest, TimeOutsStillProtectTheFlashAgain)
{
   ASSERT_EQ(build(), 0);
   std::vector<uint8_t> buffer(0x1000, 0x11);
   struct Case
   {
      const char* what;
      bool busyForever;
      bool latchNeverSets;
   };
   for (const Case& c : {Case{"busy for ever: the erase's first wait", true, false},
                         Case{"a latch that never sets: the erase's write enable", false, true}})
   {
      SCOPED_TRACE(c.what);
      // Brings back the power-up block protection, so the second case does not start from what the
      // first left behind.
      flash().powerUp();
      flash().setBusyForever(c.busyForever);
      flash().setLatchNeverSets(c.latchNeverSets);
      flash().clearTransactions();
      // Simulated time in nanoseconds: the 30 ms wait shows up as at least 30000000.
      const uint64_t start = qvsim::virtualTime();
      tStatus status;
      flashController().writeSector(0, buffer.data(), status);
      EXPECT_EQ(status.getCode(), kTimeout);
      // The wait lasted its 30 ms (spinning), then the protection sequence went out.
      EXPECT_GE(qvsim::virtualTime() - start, 30000000u);
      // A busy flash ignores the status write but still logs it, so these checks prove that the
      // sequence was sent, not that it took effect. The write-protect pin is checked apart from
      // it, since it does not depend on the flash being ready.
      const std::vector<SpiTransaction> seen = flash().transactions();
      ASSERT_GE(seen.size(), 4u);
      EXPECT_EQ(seen[seen.size() - 2], spi::command(spi::kEnableWriteStatus));
      EXPECT_EQ(seen.back(), spi::writeStatus(0x0C));
      EXPECT_TRUE(flash().writeProtectAsserted());
      EXPECT_EQ(flash().erases(), 0u);
      EXPECT_EQ(flash().programs(), 0u);
      flash().resetKnobs();
   }
}

// Building leaves the line low, so the first disable changes it and the second finds nothing to
// do; the enable pair works the same way in reverse. The counts add up from the clearLog: 1, then
// 2.
TEST_F(ControllersTest, TheWriteProtectLineWritesOnlyOnChange)
{
   ASSERT_EQ(build(), 0);
   board->clearLog();
   tmx9tools::WriteProtectController& line = controllers->getWriteProtectController();
   tStatus status;
   line.disableWriteProtect(status);
   line.disableWriteProtect(status);
   EXPECT_EQ(writesTo(timing::kStaticDigitalOutput), 1u);
   EXPECT_FALSE(flash().writeProtectAsserted());
   line.enableWriteProtect(status);
   line.enableWriteProtect(status);
   EXPECT_EQ(writesTo(timing::kStaticDigitalOutput), 2u);
   EXPECT_TRUE(flash().writeProtectAsserted());
   EXPECT_TRUE(status.isSuccess());
   // Other lines of the static output register keep their values.
   regMaps->getDORegMap().Static_Digital_Output_Register.writeRegister(0x05, status, false);
   // Only the bit in the line mask changes: 0x05 | 0x80 = 0x85.
   line.disableWriteProtect(status);
   EXPECT_EQ(board->value(timing::kStaticDigitalOutput), 0x85u);
}

}  // namespace
}  // namespace flash_test
