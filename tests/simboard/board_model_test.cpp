// The board model on its own: register behaviours (read-only words, strobes, self-clearing
// bits, split read and write sides, widths), the regions of BAR 0, the access log, the
// port engine at register level, and the identity words the driver relies on.

#include <gtest/gtest.h>

#include <stdexcept>

#include <qvsim/clock.h>

#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

#include "simboard_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;

namespace
{

// ------------------------------------------------------------------ register file

class RegisterFileTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      file.define({
          []
          {
             RegisterDefinition s;
             s.name = "rw";
             s.offset = 0x00;
             s.reset = 0x11223344;
             return s;
          }(),
          []
          {
             RegisterDefinition s;
             s.name = "ro";
             s.offset = 0x04;
             s.access = Access::ReadOnly;
             s.reset = 0xCAFEF00D;
             return s;
          }(),
          []
          {
             RegisterDefinition s;  // command over status
             s.name = "wo";
             s.offset = 0x08;
             s.access = Access::WriteOnly;
             s.reset = 0x0000BEEF;
             return s;
          }(),
          []
          {
             RegisterDefinition s;  // bits 0-1 strobes, bit 2 hardware-owned, bit 3 self-clearing
             s.name = "ctl";
             s.offset = 0x0C;
             s.strobeMask = 0x3;
             s.writableMask = ~0x4ull;
             s.selfClearMask = 0x8;
             return s;
          }(),
          []
          {
             RegisterDefinition s;  // bit 0 busy for two reads
             s.name = "busy";
             s.offset = 0x10;
             s.selfClearMask = 0x1;
             s.selfClearReads = 2;
             return s;
          }(),
          []
          {
             RegisterDefinition s;
             s.name = "byte";
             s.offset = 0x14;
             s.width = 1;
             return s;
          }(),
          []
          {
             RegisterDefinition s;
             s.name = "half";
             s.offset = 0x16;
             s.width = 2;
             return s;
          }(),
          []
          {
             RegisterDefinition s;
             s.name = "wide";
             s.offset = 0x18;
             s.width = 8;
             return s;
          }(),
      });
   }

   RegisterFile file{"test", 0x40};
};

TEST_F(RegisterFileTest, AccessKindsAndBitBehaviours)
{
   struct Case
   {
      const char* what;
      uint64_t offset;
      uint64_t written;
      uint64_t readBack;
   };
   const Case cases[] = {
       {"write-through", 0x00, 0xA5A5A5A5, 0xA5A5A5A5},
       {"read-only ignores writes", 0x04, 0x12345678, 0xCAFEF00D},
       {"write-only reads its status side", 0x08, 0x87654321, 0x0000BEEF},
       {"strobes read 0, hardware bit kept, self-clear done", 0x0C, 0xFFFFFFFF, 0xFFFFFFF0},
   };
   for (const Case& c : cases)
   {
      file.write(c.offset, 4, c.written);
      EXPECT_EQ(file.read(c.offset, 4), c.readBack) << c.what;
   }
   EXPECT_EQ(file.written(0x08), 0x87654321u);
   EXPECT_EQ(file.at(0x04).ignoredWrites(), 1u);

   // The write hook sees strobes and the self-clearing bit before they vanish.
   WriteEvent seen;
   uint64_t valueInHook = 0;
   file.onWrite(0x0C,
                [&](Register& reg, const WriteEvent& e)
                {
                   seen = e;
                   valueInHook = reg.value();
                   reg.setBits(0x4, true);  // the hardware reports done
                });
   file.write(0x0C, 4, 0x0000000B);
   EXPECT_EQ(seen.strobes, 0x3u);
   EXPECT_EQ(valueInHook & 0x8, 0x8u);
   EXPECT_EQ(file.read(0x0C, 4) & 0xF, 0x4u);

   // A self-clearing bit with a delay stays visible for that many reads.
   file.write(0x10, 4, 1);
   EXPECT_EQ(file.read(0x10, 4), 1u);
   EXPECT_EQ(file.read(0x10, 4), 1u);
   EXPECT_EQ(file.read(0x10, 4), 0u);
}

TEST_F(RegisterFileTest, WidthsSubWordAccessesAndUnclaimedBytes)
{
   file.write(0x14, 1, 0x1FF);  // cut to the access width by the caller: only 0xFF lands
   EXPECT_EQ(file.read(0x14, 1), 0xFFu);
   file.write(0x16, 2, 0xBEEF);
   EXPECT_EQ(file.read(0x16, 2), 0xBEEFu);
   file.write(0x18, 8, 0x0102030405060708ull);
   EXPECT_EQ(file.read(0x18, 8), 0x0102030405060708ull);
   EXPECT_EQ(file.read(0x1C, 4), 0x01020304u);  // upper half of the 64-bit register

   // Byte and half-word writes into a 32-bit register merge into it.
   file.write(0x00, 4, 0);
   file.write(0x01, 1, 0xAB);
   file.write(0x02, 2, 0x1234);
   EXPECT_EQ(file.read(0x00, 4), 0x1234AB00u);
   EXPECT_EQ(file.read(0x03, 1), 0x12u);

   // One access over two registers and a hole: each register takes its part.
   file.write(0x14, 4, 0xDDCCBBAA);  // byte 0x14, hole 0x15, half 0x16
   EXPECT_EQ(file.read(0x14, 1), 0xAAu);
   EXPECT_EQ(file.read(0x16, 2), 0xDDCCu);
   EXPECT_EQ(file.unclaimedAccesses(), 1u);
   EXPECT_EQ(file.read(0x30, 4), 0u);
   EXPECT_EQ(file.unclaimedAccesses(), 2u);

   // Definitions are checked.
   RegisterDefinition overlap;
   overlap.name = "overlap";
   overlap.offset = 0x02;
   EXPECT_THROW(file.define(overlap), std::invalid_argument);
   overlap.offset = 0x3E;
   EXPECT_THROW(file.define(overlap), std::invalid_argument);
   overlap.offset = 0x20;
   overlap.width = 3;
   EXPECT_THROW(file.define(overlap), std::invalid_argument);
}

// ------------------------------------------------------------------ BAR and board

class BoardModelTest : public SimBoardTest
{
};

TEST_F(BoardModelTest, IdentityWordsAgreeWithTheDriver)
{
   makeBoard();
   EXPECT_EQ(kBridgeChipSignature, qv5917_driver::kBridgeChipSignature);
   EXPECT_EQ(board->read(bridge::kSignature, 4), kBridgeChipSignature);
   const uint32_t coreDR = static_cast<uint32_t>(board->read(bridge::kCoreDR, 4));
   EXPECT_NE(coreDR & 0x20, 0u) << "64-bit DMA";
   EXPECT_EQ((coreDR >> 16) & 0xF, 13u);
   EXPECT_EQ(board->read(bridge::kDmaBase, 4), 0x84000u);
   EXPECT_EQ(board->read(bridge::kConfigPortWindowControl, 4), 0x0004000Cu);
   EXPECT_EQ(function->barSize(0), kBar0Size);

   // Read-only words keep their value whatever is written.
   board->write(bridge::kSignature, 4, 0);
   board->write(bridge::kCoreDR, 4, 0);
   EXPECT_EQ(board->read(bridge::kSignature, 4), kBridgeChipSignature);
   EXPECT_EQ(board->read(bridge::kCoreDR, 4), coreDR);
   // A test can make it another chip.
   board->setValue(bridge::kSignature, 0x12345678);
   EXPECT_EQ(board->read(bridge::kSignature, 4), 0x12345678u);

   // The non-isolated FPGA, once loaded, answers with the design the driver expects.
   board->configureFpgas();
   EXPECT_EQ(kNonIsolatedFpgaSignature, qv5917_driver::kNonIsolatedFpgaSignature);
   EXPECT_EQ(board->read(region::kNonIsolatedFpga + niso::kSignature, 4),
             kNonIsolatedFpgaSignature);
   EXPECT_EQ(board->read(region::kNonIsolatedFpga + niso::kRequiredSignature, 4),
             kNonIsolatedFpgaSignature);
}

// Both FPGAs come up dead: the non-isolated window reads all ones and drops writes, and the
// mailbox takes an access without ever completing it. A load on a port takes that FPGA's image
// away; only a valid image brings it back; a power cycle makes both dead again.
TEST_F(BoardModelTest, TheFpgasAnswerOnlyOnceTheirImagesAreLoaded)
{
   makeBoard();
   const uint64_t signature = region::kNonIsolatedFpga + niso::kSignature;
   const uint64_t scratch = region::kNonIsolatedFpga + niso::kScratch;
   Mailbox& mailbox = board->nonIsolatedFpga().mailbox();
   // One load of eight bytes on a port; the loader takes any image when `valid`.
   auto load = [&](unsigned port, bool valid)
   {
      board->fpgaLoader().setAcceptAnyImage(valid);
      board->write(bridge::kConfigurationActivePort, 4, port << 8);
      board->write(bridge::kFpgaLoadingByteCount, 4, 8);
      board->write(bridge::kFpgaLoadingControl, 4, 1);
      board->write(bridge::kFpgaLoadingData, 8, 0x0123456789ABCDEFull);
   };
   // One mailbox read of isolated address 0, started once the status read shows the mailbox
   // ready (an access still in flight completes on that read if the isolated side answers);
   // whether it completed.
   auto mailboxRead = [&]
   {
      if ((board->read(region::kNonIsolatedFpga + Mailbox::kStatus, 4) & Mailbox::kReadyBit) == 0)
      {
         return false;
      }
      board->write(region::kNonIsolatedFpga + Mailbox::kAddress, 4, Mailbox::kReadDirection);
      board->read(region::kNonIsolatedFpga + Mailbox::kStatus, 4);
      return mailbox.transactions().back().completed;
   };

   EXPECT_EQ(board->read(signature, 4), 0xFFFFFFFFu);
   EXPECT_EQ(board->read(signature, 8), ~0ull);
   board->write(scratch, 4, 0x1234);
   load(2, true);
   EXPECT_EQ(board->read(signature, 4), kNonIsolatedFpgaSignature);
   EXPECT_EQ(board->read(scratch, 4), 0u) << "the write to the dead FPGA was dropped";
   board->write(scratch, 4, 0x1234);
   EXPECT_EQ(board->read(scratch, 4), 0x1234u);
   EXPECT_FALSE(mailboxRead()) << "the isolated side is not loaded";

   load(3, true);
   EXPECT_TRUE(mailboxRead());
   load(3, false);
   EXPECT_FALSE(board->nonIsolatedFpga().isolatedLoaded());
   EXPECT_FALSE(mailboxRead()) << "a bad image leaves the isolated side dead";
   load(2, false);
   EXPECT_EQ(board->read(signature, 4), 0xFFFFFFFFu);

   board->configureFpgas();
   EXPECT_EQ(board->read(signature, 4), kNonIsolatedFpgaSignature);
   board->reset();
   EXPECT_EQ(board->read(signature, 4), 0xFFFFFFFFu);
   EXPECT_FALSE(board->nonIsolatedFpga().isolatedLoaded());
}

TEST_F(BoardModelTest, TimingChipAndBridgeRegistersKeepTheirSides)
{
   makeBoard();
   // 0x00 of the digital output: a 32-bit status word over two 8-bit control bytes.
   board->setValue(timing::kDoReadOnly00, 0xA5A50F0F);
   board->write(timing::kDigitalOutput + 0x00, 1, 0x07);
   board->write(timing::kDigitalOutput + 0x02, 1, 0xF0);
   EXPECT_EQ(board->read(timing::kDigitalOutput, 4), 0xA5A50F0Fu);
   EXPECT_EQ(board->written(timing::kDoReadOnly00), 0x00F00007u);
   // PLL control: 32-bit write side over a 16-bit read-only word.
   board->write(timing::kPllControl, 4, 0x00016000);
   EXPECT_EQ(board->read(timing::kPllControl, 2), 0u);
   EXPECT_EQ(board->written(timing::kPllControl), 0x00016000u);
   // KPL lines: output written, input read.
   board->setValue(timing::kKplDoDi, 0x00F1);
   board->write(timing::kKplDoDi, 2, 0x1234);
   EXPECT_EQ(board->read(timing::kKplDoDi, 2), 0x00F1u);
   // Strobe bits: analog trigger bit 5, timer mode 2 bit 18.
   board->write(timing::kAnalogTrigControl, 2, 0xFFFF);
   EXPECT_EQ(board->read(timing::kAnalogTrigControl, 2), 0xFFDFu);
   board->write(timing::kTimerMode2, 4, 0xFFFFFFFF);
   EXPECT_EQ(board->read(timing::kTimerMode2, 4), 0xFFFBFFFFu);
   // Reset values.
   EXPECT_EQ(board->read(timing::kDoMode, 4), 0x80u);
   EXPECT_EQ(board->read(region::kTimingChip + 0xD8, 2), 0x0D10u);
   EXPECT_EQ(board->read(region::kTimingChip + 0x104, 2), 0xD6D8u);
   EXPECT_EQ(board->read(region::kTimingChip + 0x106, 1), 0x08u);
   EXPECT_EQ(board->read(region::kTimingChip + 0x5A, 2), 0x0001u);
   // FPGA-loading data: 64-bit words and single bytes land in the write side.
   board->write(bridge::kFpgaLoadingData, 8, 0x1122334455667788ull);
   EXPECT_EQ(board->written(bridge::kFpgaLoadingData), 0x1122334455667788ull);
   board->write(bridge::kFpgaLoadingData, 1, 0xAB);
   EXPECT_EQ(board->written(bridge::kFpgaLoadingData), 0x11223344556677ABull);
   EXPECT_EQ(board->writeCount(bridge::kFpgaLoadingData), 2u);
   // ... and none at all once the board is off the bus.
   board->setRemoved(true);
   board->write(bridge::kFpgaLoadingData, 8, 0x99);
   board->setRemoved(false);
   EXPECT_EQ(board->writeCount(bridge::kFpgaLoadingData), 2u);
   // Configuration-port and SPI registers are storage.
   board->write(bridge::kSpiReadMode, 4, 0x80123456);
   board->write(bridge::kConfigPortWindowSelect, 4, 0x2000);
   EXPECT_EQ(board->read(bridge::kSpiReadMode, 4), 0x80123456u);
   EXPECT_EQ(board->read(bridge::kConfigPortWindowSelect, 4), 0x2000u);
}

TEST_F(BoardModelTest, RegionsLogAndUnclaimedAccesses)
{
   // A region of BAR 0 that no block claims.
   constexpr uint64_t kUnclaimed = 0x90000;
   makeBoard();
   board->clearLog();
   // The DMA channel blocks sit at the DMA base, 2^13 apart; their doorbell address words are
   // storage.
   for (uint64_t channel : {0x84000ull, 0x86000ull, 0x88000ull})
   {
      ASSERT_NE(board->blockAt(channel), nullptr);
      board->write(channel + 0x20, 4, channel);
      EXPECT_EQ(board->read(channel + 0x20, 4), channel);
   }
   // Nothing answers where no block is mapped: all ones, counted.
   EXPECT_EQ(board->read(kUnclaimed, 4), 0xFFFFFFFFu);
   EXPECT_EQ(board->read(kUnclaimed, 2), 0xFFFFu);
   board->write(kUnclaimed, 4, 1);
   EXPECT_EQ(board->unclaimedAccesses(), 3u);

   const std::vector<BarAccess> log = board->log();
   ASSERT_EQ(log.size(), 9u);
   EXPECT_EQ(log[0], wr(0x84020, 4, 0x84000));
   EXPECT_EQ(log[1], rd(0x84020, 4, 0x84000));
   EXPECT_EQ(log[0].block, "dmaChannel0");
   EXPECT_EQ(log[8], wr(kUnclaimed, 4, 1));
   EXPECT_EQ(log[8].block, "");
   EXPECT_EQ(board->log(0x86000, 0x2000).size(), 2u);

   // A later model takes over a region; a partial overlap is refused.
   auto fpga = std::make_shared<StorageBlock>("fpga", 0x2000);
   board->map(kUnclaimed, 0x2000, fpga);
   board->write(kUnclaimed + 4, 4, 0x5A5A);
   EXPECT_EQ(board->read(kUnclaimed + 4, 4), 0x5A5Au);
   EXPECT_THROW(board->map(kUnclaimed + 0x1000, 0x2000, fpga), std::invalid_argument);
   EXPECT_THROW(board->map(kBar0Size - 0x10, 0x20, fpga), std::invalid_argument);
   board->map(kUnclaimed, 0x4000, std::make_shared<StorageBlock>("bigger", 0x4000));
   EXPECT_EQ(board->read(kUnclaimed + 4, 4), 0u);
}

TEST_F(BoardModelTest, PortEngineAtRegisterLevel)
{
   makeBoard();
   board->configureFpgas();
   const uint64_t cmd = bridge::kPortCommand;
   const uint64_t data = bridge::kPortData;
   // Write 0x0F0 to port address 0x10, then read it back.
   board->write(data, 4, 0x0F0);
   board->write(cmd, 4, 0x10000201);
   EXPECT_EQ(board->portValue(port::kIoPort2Control10), 0x0F0u);
   EXPECT_EQ(board->read(cmd, 4), 0x10000204u) << "strobes read 0, done set";
   board->write(data, 4, 0);
   board->write(cmd, 4, 0x10000202);
   EXPECT_EQ(board->read(cmd, 4) & PortEngine::kDoneBit, PortEngine::kDoneBit);
   EXPECT_EQ(board->read(data, 4), 0x0F0u);

   // Read-only words behind the port and the isolation port's reset value.
   board->setPortValue(port::kIoPort2Debug0, 0x1234);
   board->write(data, 4, 0xFFFFFFFF);
   board->write(cmd, 4, 0x80000201);  // a write to a read-only word changes nothing
   board->write(cmd, 4, 0x80000202);
   EXPECT_EQ(board->read(data, 4), 0x1234u);
   board->write(cmd, 4, 0x04000202);
   EXPECT_EQ(board->read(data, 4), 0x0F000203u);

   // IO port 2 reports ready (bit 7) once enabled and out of reset.
   const struct
   {
      uint32_t written;
      uint32_t read;
   } handshake[] = {{0x1, 0x01}, {0x2, 0x82}, {0x3, 0x03}};
   for (const auto& h : handshake)
   {
      board->write(data, 4, h.written);
      board->write(cmd, 4, 0x00000201);
      EXPECT_EQ(board->portValue(port::kIoPort2ControlStatus), h.read);
   }

   // Completion some microseconds after the command, however often it is polled, and never.
   {
      qvsim::VirtualClockScope clock;
      board->port().setCompletionDelay(30);
      board->write(cmd, 4, 0x84000202);
      for (int i = 0; i < 5; ++i)
      {
         EXPECT_EQ(board->read(cmd, 4) & PortEngine::kDoneBit, 0u);
      }
      qvsim::advanceVirtualTime(29 * 1000);
      EXPECT_EQ(board->read(cmd, 4) & PortEngine::kDoneBit, 0u);
      qvsim::advanceVirtualTime(1000);
      EXPECT_EQ(board->read(cmd, 4) & PortEngine::kDoneBit, PortEngine::kDoneBit);
   }
   board->port().setCompletionDelay(0);
   board->port().setNeverComplete(true);
   board->write(data, 4, 0x77);
   board->write(cmd, 4, 0x0C000201);
   for (int i = 0; i < 10; ++i)
   {
      EXPECT_EQ(board->read(cmd, 4) & PortEngine::kDoneBit, 0u);
   }
   EXPECT_EQ(board->portValue(port::kIoPort2Control0C), 0u) << "the write never happened";
   const std::vector<PortTransaction> t = board->port().transactions();
   ASSERT_FALSE(t.empty());
   EXPECT_TRUE(t.back().write);
   EXPECT_EQ(t.back().address, 0x0C);
   EXPECT_FALSE(t.back().completed);

   // No target behind another port: reads answer all ones.
   board->port().setNeverComplete(false);
   board->write(cmd, 4, 0x00300202);
   EXPECT_EQ(board->read(data, 4), 0xFFFFFFFFu);
   EXPECT_EQ(board->port().unclaimedCommands(), 1u);
}

}  // namespace
