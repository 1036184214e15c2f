// Register kinds of the board model that the FPGA and power-monitor blocks use: write-one-to-
// clear latches, clear-on-read counters, reserved bits whose writes are logged as stray, the
// access widths a block accepts, and the cost and safety of defining many registers.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <board/register_file.h>
#include <thread_cpu_clock.h>

using namespace qvsim::board;

namespace
{

class RegisterKindsTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Bits 0-7 latch events (write 1 to clear), bits 8-15 are plain control bits, bits
      // 16-31 are reserved and read as 0xA5A5.
      file.define(RegisterDefinition::readWrite("IrqStatus", 0x00, 4, 0xA5A50000)
                      .withWriteOneToClear(0xFF)
                      .withReserved(0xFFFF0000));
      // A counter that clears when read; bits 8-15 of the same word are not cleared.
      file.define(RegisterDefinition::readOnly("Errors", 0x04, 4).withClearOnRead(0xFF));
      // A command word over a latched status word: a write of 1 clears the status bit.
      file.define(RegisterDefinition::writeOnly("CommandOverStatus", 0x08, 4).withWriteOneToClear(0x1));
   }

   RegisterFile file{"kinds", 0x10};
};

TEST_F(RegisterKindsTest, WriteOneToClearLatchesOnlyClear)
{
   struct Case
   {
      const char* what;
      uint64_t latched;  // read side before the write (the hardware latched these)
      unsigned width;
      uint64_t written;
      uint64_t readBack;
   };
   const Case cases[] = {
       {"a 1 clears its latch", 0xA5A5000F, 4, 0xA5A50001, 0xA5A5000E},
       {"a 0 leaves it", 0xA5A5000F, 4, 0xA5A50000, 0xA5A5000F},
       {"a 1 never sets a latch", 0xA5A50000, 4, 0xA5A500F0, 0xA5A50000},
       {"control bits beside the latches are written through", 0xA5A50003, 4, 0xA5A51202,
        0xA5A51201},
       {"a byte write clears the latches of its byte", 0xA5A512FF, 1, 0x0F, 0xA5A512F0},
   };
   for (const Case& c : cases)
   {
      file.setValue(0x00, c.latched);
      file.write(0x00, c.width, c.written);
      EXPECT_EQ(file.read(0x00, 4), c.readBack) << c.what;
   }
   EXPECT_TRUE(file.strays().empty()) << "reserved bits were written with their reset value";

   // The write-only word: its write side keeps the command, its read side loses the latch.
   file.setValue(0x08, 0x3);
   file.write(0x08, 4, 0x1);
   EXPECT_EQ(file.read(0x08, 4), 0x2u);
   EXPECT_EQ(file.written(0x08), 0x1u);
}

TEST_F(RegisterKindsTest, ClearOnReadClearsAfterTheReadAndOnlyTheBytesRead)
{
   file.setValue(0x04, 0x1234);
   EXPECT_EQ(file.read(0x04, 4), 0x1234u) << "the read returns the count";
   EXPECT_EQ(file.read(0x04, 4), 0x1200u) << "then it is cleared; bits 8-15 stay";

   file.setValue(0x04, 0x1234);
   EXPECT_EQ(file.read(0x05, 1), 0x12u);
   EXPECT_EQ(file.value(0x04), 0x1234u) << "a read of another byte clears nothing";
   EXPECT_EQ(file.read(0x04, 1), 0x34u);
   EXPECT_EQ(file.value(0x04), 0x1200u);

   // A hook that latches new events before the read: the read returns them, then clears.
   file.onRead(0x04, [](Register& reg) { reg.setBits(0x01, true); });
   EXPECT_EQ(file.read(0x04, 4), 0x1201u);
   EXPECT_EQ(file.value(0x04), 0x1200u);
}

TEST_F(RegisterKindsTest, ReservedBitsKeepTheirValueAndOtherWritesAreStray)
{
   file.write(0x00, 4, 0x12340100);
   EXPECT_EQ(file.read(0x00, 4), 0xA5A50100u) << "reserved bits keep their reset value";
   EXPECT_EQ(file.written(0x00), 0x12340100u) << "the write side shows what was written";
   // A half-word write over the reserved half only.
   file.write(0x02, 2, 0xA5A4);
   ASSERT_EQ(file.strays().size(), 2u);
   const StrayAccess& first = file.strays()[0];
   EXPECT_EQ(first.kind, StrayAccess::Kind::ReservedBits);
   EXPECT_EQ(first.name, "IrqStatus");
   EXPECT_EQ(first.offset, 0x00u);
   EXPECT_EQ(first.width, 4u);
   EXPECT_EQ(first.value, 0x12340100u);
   EXPECT_EQ(first.bits, (0x12340000ull ^ 0xA5A50000ull));
   EXPECT_EQ(file.strays()[1].offset, 0x02u);
   EXPECT_EQ(file.strays()[1].bits, 0x00010000u);

   // Writing back what was read is no stray, nor is a write of the other bytes.
   file.clearStrays();
   file.write(0x00, 4, file.read(0x00, 4));
   file.write(0x01, 1, 0xFF);
   EXPECT_TRUE(file.strays().empty());

   file.write(0x00, 4, 0);
   file.reset();
   EXPECT_TRUE(file.strays().empty()) << "a reset restarts the stray log";
}

TEST_F(RegisterKindsTest, ABlockRefusesAccessWidthsItDoesNotAccept)
{
   RegisterFile fpga("fpga", 0x10, 0xFF);
   fpga.define(RegisterDefinition::readWrite("Scratch", 0x00, 4, 0x11223344));
   fpga.define(RegisterDefinition::readWrite("Wide", 0x08, 8));
   fpga.acceptWidths(kAccess32);
   EXPECT_EQ(fpga.acceptedWidths(), static_cast<unsigned>(kAccess32));

   struct Case
   {
      bool write;
      uint64_t offset;
      unsigned width;
      uint64_t readBack;  // what the refused read answers
   };
   const Case refused[] = {
       {false, 0x00, 1, 0xFF},
       {false, 0x00, 2, 0xFFFF},
       {false, 0x08, 8, 0xFFFFFFFFFFFFFFFFull},
       {true, 0x00, 1, 0},
       {true, 0x08, 8, 0},
   };
   for (const Case& c : refused)
   {
      if (c.write)
      {
         fpga.write(c.offset, c.width, 0);
      }
      else
      {
         EXPECT_EQ(fpga.read(c.offset, c.width), c.readBack) << c.width;
      }
   }
   EXPECT_EQ(fpga.read(0x00, 4), 0x11223344u) << "no refused write reached the register";
   EXPECT_EQ(fpga.at(0x00).writeCount(), 0u);
   EXPECT_EQ(fpga.at(0x08).writeCount(), 0u);
   ASSERT_EQ(fpga.strays().size(), 5u);
   for (size_t i = 0; i < 5; ++i)
   {
      EXPECT_EQ(fpga.strays()[i].kind, StrayAccess::Kind::RefusedWidth);
      EXPECT_EQ(fpga.strays()[i].write, refused[i].write);
      EXPECT_EQ(fpga.strays()[i].offset, refused[i].offset);
      EXPECT_EQ(fpga.strays()[i].width, refused[i].width);
   }

   // The accepted width works, the 64-bit register by halves.
   fpga.write(0x0C, 4, 0xCAFE);
   EXPECT_EQ(fpga.read(0x0C, 4), 0xCAFEu);
   EXPECT_EQ(fpga.value(0x08), 0x0000CAFE00000000ull);
   EXPECT_EQ(fpga.strays().size(), 5u);
}

TEST(RegisterFileDefineTest, NeighboursAreCheckedAndARefusedDefinitionChangesNothing)
{
   struct Case
   {
      uint64_t offset;
      unsigned width;
      bool accepted;
   };
   const Case cases[] = {
       {0x0C, 4, true},   // ends where A starts
       {0x0E, 4, false},  // runs into A
       {0x12, 2, false},  // inside A
       {0x14, 4, true},   // between A and B
       {0x16, 4, false},  // runs into B
       {0x1C, 4, false},  // inside B
       {0x20, 8, true},   // right after B
       {0xFC, 8, false},  // beyond the block
       {0x10, 16, false}, // replaces A but grows over B
   };
   for (const Case& c : cases)
   {
      RegisterFile file("define", 0x100);
      file.define(RegisterDefinition::readWrite("A", 0x10, 4, 0xAAAA));
      file.define(RegisterDefinition::readWrite("B", 0x18, 8, 0xBBBB));
      const RegisterDefinition definition = RegisterDefinition::readWrite("N", c.offset, c.width);
      if (c.accepted)
      {
         EXPECT_NO_THROW(file.define(definition)) << std::hex << c.offset;
         EXPECT_EQ(file.registers().size(), 3u);
         continue;
      }
      EXPECT_THROW(file.define(definition), std::invalid_argument) << std::hex << c.offset;
      EXPECT_EQ(file.registers().size(), 2u) << std::hex << c.offset;
      EXPECT_EQ(file.value(0x10), 0xAAAAu) << "a refused replacement keeps the old register";
   }

   // A register at the same offset is replaced; a narrower one frees its upper bytes.
   RegisterFile file("define", 0x100);
   file.define(RegisterDefinition::readWrite("A", 0x10, 4, 0xAAAA));
   file.define(RegisterDefinition::readWrite("B", 0x18, 8, 0xBBBB));
   file.define(RegisterDefinition::readWrite("A", 0x10, 8, 0x1111));
   EXPECT_EQ(file.value(0x10), 0x1111u);
   file.define(RegisterDefinition::readWrite("A", 0x10, 2, 0x2222));
   EXPECT_NO_THROW(file.define(RegisterDefinition::readWrite("A2", 0x12, 2)));
   EXPECT_EQ(file.value(0x10), 0x2222u);
   EXPECT_EQ(file.registers().size(), 3u);
}

TEST(RegisterFileDefineTest, DefiningARegisterCostsNoMoreThanLookingOneUp)
{
   // 65,536 registers, defined from the top down (every definition lands before all others),
   // against as many look-ups of a register. A definition that checked every register of the
   // file would cost thousands of look-ups; one that checks its neighbours costs a few (an
   // allocation and copies). The ratio holds on a loaded machine and under the sanitizers,
   // where a bound in seconds would not; both sides are the thread's processor time, so a
   // wait for a processor in one of them does not tilt it.
   using Clock = qvtest::ThreadCpuClock;
   constexpr uint64_t kCount = 65536;
   RegisterFile file("big", kCount * 4);
   const Clock::time_point start = Clock::now();
   for (uint64_t i = kCount; i-- > 0;)
   {
      RegisterDefinition definition;
      definition.offset = i * 4;
      file.define(std::move(definition));
   }
   const Clock::duration defining = Clock::now() - start;
   constexpr int kRounds = 4;
   uint64_t found = 0;
   const Clock::time_point lookUpStart = Clock::now();
   for (int round = 0; round < kRounds; ++round)
   {
      for (uint64_t i = kCount; i-- > 0;)
      {
         found += file.has(i * 4) ? 1 : 0;
      }
   }
   const Clock::duration lookingUp = (Clock::now() - lookUpStart) / kRounds;
   EXPECT_EQ(found, kRounds * kCount);
   EXPECT_EQ(file.registers().size(), kCount);
   EXPECT_LT(defining.count(), 200 * lookingUp.count())
       << std::chrono::duration_cast<std::chrono::milliseconds>(defining).count() << " ms against "
       << std::chrono::duration_cast<std::chrono::milliseconds>(lookingUp).count() << " ms";
   EXPECT_THROW(file.define(RegisterDefinition::readWrite("over", 0x1002, 4)), std::invalid_argument);
}

}  // namespace
