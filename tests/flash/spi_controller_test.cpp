// The configuration port's SPI controller against the simulated board: the engine registers
// each transaction programs, the one data access that starts it, and what the flash model
// makes of the transactions it receives.

#include "flash_fixture.h"
#include "protocol_check.h"

namespace flash_test
{
namespace
{

constexpr uint64_t kReadMode = bridge::kSpiReadMode;
constexpr uint64_t kWriteMode = bridge::kSpiWriteMode;
constexpr uint64_t kPrefix = bridge::kSpiPrefix;
constexpr uint64_t kSelect = bridge::kConfigPortWindowSelect;

TEST_F(FlashPathTest, EachTransactionProgramsTheEngineAndMakesOneDataAccess)
{
   buildSpiPath();
   flash().loadImage(std::vector<uint8_t>(0x12346, 0x5A));
   tStatus status;
   qvtest::ExpectProtocolViolations refused;

   // A status read: read mode 8 command bits, no address, 8 data bits, bit 31; opcode in
   // 23:16; one byte read at window offset 0.
   EXPECT_EQ(spiController->readByte(spi::kReadStatus, 8, 0, 0, status), spi::kPowerUpStatus);
   expectAccesses(*board, {wr(kSelect, 4, 0), wr(kReadMode, 4, 0x88000008),
                           wr(kPrefix, 4, 0x00050000), rd(kDataWindow, 1, spi::kPowerUpStatus)});

   // A byte read at 0x012345: the whole address goes to 0xE0, the access to offset 0x345; the
   // read mode gains the 24 address bits, the prefix the READ opcode.
   EXPECT_EQ(spiController->readByte(spi::kRead, 8, 0x012345, 24, status), 0x5A);
   expectAccesses(*board, {wr(kSelect, 4, 0x012345), wr(kReadMode, 4, 0x88180008),
                           wr(kPrefix, 4, 0x00030000), rd(kDataWindow + 0x345, 1, 0x5A)});

   // The same read again: only the window register and the data access.
   spiController->readByte(spi::kRead, 8, 0x012345, 24, status);
   expectAccesses(*board, {wr(kSelect, 4, 0x012345), rd(kDataWindow + 0x345, 1, 0x5A)});

   // A write: the write mode and the write opcode in 7:0 (the read opcode is kept); the
   // read mode's bit 31 is cleared only in its soft copy, so the next read writes it again.
   EXPECT_EQ(spiController->sendCommand(spi::kWriteEnable, 8, status), 0u);
   spiController->sendCommandWithAddress(spi::kSectorErase, 8, 0x3000, 24, status);
   spiController->readByte(spi::kReadStatus, 8, 0, 0, status);
   expectAccesses(*board, {wr(kSelect, 4, 0), wr(kWriteMode, 4, 0x00000008),
                           wr(kPrefix, 4, 0x00030006), wr(kDataWindow, 1, 0),
                           wr(kSelect, 4, 0x3000), wr(kWriteMode, 4, 0x00180008),
                           wr(kPrefix, 4, 0x00030020), wr(kDataWindow, 1, 0),
                           wr(kSelect, 4, 0), wr(kReadMode, 4, 0x88000008),
                           wr(kPrefix, 4, 0x00050020), rd(kDataWindow, 1, 0x1E)});
   EXPECT_TRUE(status.isSuccess());
   // What the flash saw (block protection refused the erase).
   EXPECT_EQ(flash().transactions(),
             (std::vector<SpiTransaction>{
                 spi::readStatus(0x1C), spi::read(0x012345, 0x5A), spi::read(0x012345, 0x5A),
                 spi::command(spi::kWriteEnable), spi::erase(0x3000), spi::readStatus(0x1E)}));
   EXPECT_EQ(flash().malformedTransactions(), 0u);
   EXPECT_EQ(flash().erases(), 0u);
   ASSERT_EQ(refused.violations().size(), 1u);
   EXPECT_EQ(refused.violations()[0].what,
             "sector erase at 0x003000 refused: the array is block-protected");
}

TEST_F(FlashPathTest, CommandWithDataIsAWriteByteWithoutAddress)
{
   buildSpiPath();
   tStatus status;
   qvtest::ExpectProtocolViolations refused;  // status writes without the enable before them
   spiController->sendCommandWithData(spi::kWriteStatus, 8, 0x0C, status);
   const std::vector<BarAccess> withData = board->log();
   board->clearLog();
   spiController->writeByte(spi::kWriteStatus, 8, 0, 0, 0x0C, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(withData, (std::vector<BarAccess>{wr(kSelect, 4, 0), wr(kWriteMode, 4, 0x08000008),
                                               wr(kPrefix, 4, 0x00000001),
                                               wr(kDataWindow, 1, 0x0C)}));
   EXPECT_EQ(board->log(),
             (std::vector<BarAccess>{wr(kSelect, 4, 0), wr(kDataWindow, 1, 0x0C)}));
   EXPECT_EQ(flash().transactions(),
             (std::vector<SpiTransaction>{spi::writeStatus(0x0C), spi::writeStatus(0x0C)}));
   EXPECT_EQ(refused.violations().size(), 2u);
}

TEST_F(FlashPathTest, AFatalStatusMakesNoAccess)
{
   buildSpiPath();
   tStatus status;
   QV_SET_STATUS(status, -52005);
   EXPECT_EQ(spiController->readByte(spi::kReadStatus, 8, 0, 0, status), 0xFF);
   EXPECT_EQ(spiController->sendCommand(spi::kWriteEnable, 8, status), 0xFFFFFFFFu);
   spiController->writeByte(spi::kByteProgram, 8, 1, 24, 0, status);
   spiController->sendCommandWithData(spi::kWriteStatus, 8, 0, status);
   spiController->sendCommandWithAddress(spi::kSectorErase, 8, 0, 24, status);
   EXPECT_TRUE(board->log().empty());
   EXPECT_EQ(status.getCode(), -52005);
}

// ---------------------------------------------------------------- the flash model

class FlashModelTest : public FlashPathTest
{
protected:
   void SetUp() override
   {
      FlashPathTest::SetUp();
      buildSpiPath();
   }
   uint8_t rdsr() { return spiController->readByte(spi::kReadStatus, 8, 0, 0, status); }
   void command(uint8_t opcode) { spiController->sendCommand(opcode, 8, status); }
   void writeStatus(uint8_t value)
   {
      command(spi::kEnableWriteStatus);
      spiController->sendCommandWithData(spi::kWriteStatus, 8, value, status);
   }
   void program(uint32_t address, uint8_t value)
   {
      spiController->writeByte(spi::kByteProgram, 8, address, 24, value, status);
   }
   void erase(uint32_t address)
   {
      spiController->sendCommandWithAddress(spi::kSectorErase, 8, address, 24, status);
   }
   uint8_t readAt(uint32_t address)
   {
      return spiController->readByte(spi::kRead, 8, address, 24, status);
   }
   // What the flash refused or found against its protocol, in order.
   std::vector<std::string> refusals() const
   {
      std::vector<std::string> out;
      for (const auto& v : refused.violations())
      {
         EXPECT_EQ(v.block, "spiFlash");
         out.push_back(v.what);
      }
      return out;
   }

   tStatus status;
   qvtest::ExpectProtocolViolations refused;
};

TEST_F(FlashModelTest, ProgramAndEraseNeedTheLatchAndNoProtection)
{
   flash().loadImage({0xF0, 0x0F});
   // Protected at power-up: the latch sets, the program is refused.
   command(spi::kWriteEnable);
   EXPECT_EQ(rdsr(), 0x1E);
   program(0, 0x00);
   EXPECT_EQ(readAt(0), 0xF0);
   // Status write only right after the enable command.
   spiController->sendCommandWithData(spi::kWriteStatus, 8, 0x00, status);
   EXPECT_EQ(rdsr() & spi::kBlockProtect, 0x1C);
   writeStatus(0x00);
   EXPECT_EQ(rdsr(), 0x00);  // the status write also drops the latch
   // Without the latch nothing changes; with it bits only go from 1 to 0.
   program(0, 0x00);
   EXPECT_EQ(readAt(0), 0xF0);
   command(spi::kWriteEnable);
   program(0, 0x3C);
   EXPECT_EQ(readAt(0), 0x30);
   EXPECT_EQ(rdsr(), 0x00);  // program clears the latch
   command(spi::kWriteEnable);
   program(0, 0xFF);
   EXPECT_EQ(readAt(0), 0x30);
   // Erase sets the whole 4 KiB sector of the address to 0xFF, nothing around it.
   flash().loadImage(std::vector<uint8_t>(0x3000, 0x00));
   command(spi::kWriteEnable);
   erase(0x1ABC);
   EXPECT_EQ(flash().bytes(0x0FFF, 1), std::vector<uint8_t>{0x00});
   EXPECT_EQ(flash().bytes(0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
   EXPECT_EQ(flash().bytes(0x2000, 1), std::vector<uint8_t>{0x00});
   command(spi::kWriteDisable);
   EXPECT_EQ(flash().programs(), 2u);
   EXPECT_EQ(flash().erases(), 1u);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(refusals(),
             (std::vector<std::string>{
                 "byte program at 0x000000 refused: the array is block-protected",
                 "status write 0x00 refused: not right after 0x50 or 0x06",
                 "byte program at 0x000000 refused: the write-enable latch is clear",
                 "byte program at 0x000000 onto a byte not erased (0xF0)",
                 "byte program at 0x000000 onto a byte not erased (0x30)"}));
}

TEST_F(FlashModelTest, TheLockBitAndTheWriteProtectPinFreezeTheStatusRegister)
{
   // WP# is line 7 of the timing chip's digital output: low while it is an output at 0.
   EXPECT_FALSE(flash().writeProtectAsserted());
   tmx9_regmaps::tDO& dO = regMaps->getDORegMap();
   dO.DIO_Direction_Register.writeRegister(0x80, status, false);
   EXPECT_TRUE(flash().writeProtectAsserted());
   writeStatus(0x80 | 0x0C);  // lock with the pin low
   writeStatus(0x00);
   EXPECT_EQ(rdsr(), 0x8C);
   dO.Static_Digital_Output_Register.writeRegister(0x80, status, false);
   EXPECT_FALSE(flash().writeProtectAsserted());
   writeStatus(0x00);
   EXPECT_EQ(rdsr(), 0x00);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(refusals(), std::vector<std::string>{
                             "status write 0x00 refused: the status register is locked"});
}

TEST_F(FlashModelTest, KnobsAndMalformedTransactions)
{
   writeStatus(0x00);
   // Busy for ever: every command but the status read is ignored.
   flash().setBusyForever(true);
   command(spi::kWriteEnable);
   EXPECT_EQ(rdsr(), spi::kBusy);
   flash().setBusyForever(false);
   // A latch that never sets.
   flash().setLatchNeverSets(true);
   command(spi::kWriteEnable);
   EXPECT_EQ(rdsr(), 0x00);
   flash().setLatchNeverSets(false);
   // The second program hangs.
   flash().hangAfter(2);
   command(spi::kWriteEnable);
   program(4, 0x00);
   EXPECT_EQ(rdsr(), 0x00);
   command(spi::kWriteEnable);
   program(5, 0x00);
   EXPECT_EQ(rdsr(), spi::kBusy);
   // A board reset powers the flash up again; the engine registers are rewritten.
   board->reset();
   regMaps->getConfigPortSPIRegMap().markDirtyRegMap();
   EXPECT_EQ(rdsr(), spi::kPowerUpStatus);
   EXPECT_EQ(flash().bytes(4, 2), (std::vector<uint8_t>{0x00, 0x00}));  // contents survive
   EXPECT_TRUE(status.isSuccess());

   // Bit counts that fit no transaction, a wider access, or the wrong window offset.
   EXPECT_EQ(flash().malformedTransactions(), 0u);
   spiController->readByte(spi::kReadStatus, 16, 0, 0, status);
   spiController->readByte(spi::kRead, 8, 0, 16, status);
   spiController->sendCommandWithAddress(spi::kWriteEnable, 8, 0, 24, status);  // extra address
   tStatus ignored;
   regMaps->getConfigPortWindowRegMap().ConfigPortWindowSelectRegister.writeRegister(
       0x123, ignored, true);
   EXPECT_EQ(board->read(kDataWindow, 4), 0xFFFFFFFFu);
   EXPECT_EQ(board->read(kDataWindow + 0x124, 1), 0xFFu);
   EXPECT_EQ(flash().malformedTransactions(), 5u);
   // Commands ignored while busy are not refusals; each malformed transaction is one.
   EXPECT_EQ(refusals().size(), 5u);
}

TEST(FlashModelLogTest, TheTransactionLogIsOffUnlessATestTurnsItOn)
{
   qvsim::board::BoardLock lock;
   qvsim::board::SpiFlash flash(lock, [] { return false; });
   flash.loadImage({0x5A});
   EXPECT_EQ(flash.transfer(spi::read(0, 0)), 0x5A);
   EXPECT_TRUE(flash.transactions().empty());
   EXPECT_EQ(flash.transactionCount(), 1u);

   flash.setLogging(true);
   EXPECT_EQ(flash.transfer(spi::read(0, 0)), 0x5A);
   flash.powerUp();  // a board reset keeps what the test asked for
   flash.transfer(spi::readStatus(0));
   EXPECT_EQ(flash.transactions(),
             (std::vector<qvsim::board::SpiTransaction>{spi::read(0, 0x5A),
                                                        spi::readStatus(spi::kPowerUpStatus)}));
   EXPECT_EQ(flash.transactionCount(), 3u);
}

}  // namespace
}  // namespace flash_test
