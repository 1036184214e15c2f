// The timing-chip maps: the digital-output map with its output timer as a member.

#include <algorithm>

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;
using tmx9_regmaps::tDO;
using tmx9_regmaps::tOutTimer;

namespace
{

// Fixture that puts a digital-output map, with its output timer as a member, over a logging fake
// window. The tests drive it by register or field ID and through the register members, then
// compare the logged accesses, the soft copies and the status codes. -52005 is the refusal of an
// ID or operation, -52006 that of a register outside the map's address range.
class TimingMapTest : public qvtest::KernelHeapTest
{
protected:
   // Declared before the map, because members are constructed in declaration order and the map is
   // given this window's address.
   FakeMemoryWindow window{tDO::kWindowMappedSize};
   tDO digitalOutput{&window, 0, 0, 0xFFFFFFFFu};
};

TEST_F(TimingMapTest, TheWindowCoversTheOutputTimer)
{
   // The window the map set creates for "DO" starts at BAR 0 + 0x50000 and covers the
   // member timer, whose registers end at byte 0x69.
   EXPECT_EQ(tDO::kWindowBarOffset, 0x50000u);
   EXPECT_EQ(tDO::kWindowMappedSize, 0x6Au);
   tStatus status;
   digitalOutput.markDirtyRegMap();
   // Forced, so the highest access does not depend on which registers are dirty. The timer's
   // registers are written too, because the whole-map operations also run on the member.
   digitalOutput.flushRegMap(true, status);
   digitalOutput.refreshRegMap(status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_TRUE(window.outOfBounds.empty());
   uint32_t last = 0;
   for (const Access& a : window.log)
   {
      // Last byte touched: a 32-bit access at 0x64 ends at 0x64 + 4 - 1 = 0x67. The reset register
      // at 0x68 is write-only, so neither flush nor refresh reaches it and its address is checked
      // separately.
      last = std::max(last, a.offset + a.width / 8u - 1u);
   }
   EXPECT_EQ(last, 0x67u);  // the timer's status-pushing enable at 0x64
   EXPECT_EQ(digitalOutput.OutTimer.Reset_Register.getAddress(), 0x68u);

   // A window of 0x32 bytes would not admit the timer's accesses.
   FakeMemoryWindow shortWindow{0x32};
   tDO shortMap{&shortWindow, 0, 0, 0xFFFFFFFFu};
   shortMap.refreshRegMap(status);
   // The four are the timer's reads at 0x34, 0x38, 0x40 and 0x48. The map's own read at 0x00 still
   // fits into 0x32 bytes.
   EXPECT_EQ(shortWindow.outOfBounds.size(), 4u);
}

TEST_F(TimingMapTest, SoftCopyRegistersAndWriteOnlyRegisters)
{
   tStatus status;
   uint64_t value = 0;
   // The value is cut to the register's width before the comparison: 0x100 becomes 0, which equals
   // the soft copy, while 0x1FF becomes 0xFF and makes the register dirty.
   digitalOutput.set(0x80000000u, 0x100, status, 0);  // 8 bits: stays 0, clean
   EXPECT_FALSE(digitalOutput.HUWF_DIO_Enable_Register.isDirty());
   digitalOutput.set(0x80000000u, 0x1FF, status, 0);
   EXPECT_EQ(digitalOutput.HUWF_DIO_Enable_Register.getRegister(), 0xFFu);
   EXPECT_TRUE(digitalOutput.HUWF_DIO_Enable_Register.isDirty());

   digitalOutput.write(0x80000004u, 0, false, status, 0);  // equals the clean soft copy
   EXPECT_TRUE(window.log.empty());
   digitalOutput.write(0x80000004u, 0, true, status, 0);
   digitalOutput.write(0x80000030u, 0xFFFFFFFFu, false, status, 0);
   // The same register by a field ID: the value is cut to the field's 12 bits, so 0x0FFF is sent
   // where the register ID above sent 0xFFFF.
   digitalOutput.write(0x00000030u, 0xFFFFFFFFu, false, status, 0);
   digitalOutput.write(0x00000008u, 1, false, status, 0);
   // A field write keeps the other bits of the soft copy: bit 1 joins the 1 written before and
   // gives 3. The next write cuts 2 to 0, clears bit 1 and leaves 1.
   digitalOutput.write(0x20000008u, 1, false, status, 0);
   digitalOutput.write(0x20000008u, 2, false, status, 0);  // plain one-bit field: bit 0 of 2
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x04, 0), W(16, 0x30, 0xFFFF), W(16, 0x30, 0x0FFF),
                                  W(32, 0x08, 1), W(32, 0x08, 3), W(32, 0x08, 1)}));
   window.clearLog();
   // Flushing a write-only register is accepted but has nothing to send, even when forced.
   digitalOutput.flush(0x8000000Cu, true, status, 0);
   EXPECT_TRUE(window.log.empty());

   tStatus refused;
   digitalOutput.read(0x80000004u, value, refused, 0);
   EXPECT_EQ(refused.getCode(), -52005);
   window.poke(0x00, 32, 0xCAFEBABEu);
   // The field read returns the low half, yet the whole word goes into the soft copy. The get
   // below therefore sees 0xCAFEBABE without a second hardware read.
   digitalOutput.read(0x40000000u, value, status, 0);
   EXPECT_EQ(value, 0xBABEu);
   digitalOutput.get(0xC0000000u, value, status, 0);
   EXPECT_EQ(value, 0xCAFEBABEu);
   EXPECT_EQ(window.reads(), std::vector<Access>{R(32, 0x00, 0xCAFEBABEu)});

   // The timer's IDs are not this map's.
   tStatus timerGet;
   digitalOutput.get(0xC0000004u, value, timerGet, 0);
   EXPECT_EQ(timerGet.getCode(), -52005);
   tStatus timerSet;
   digitalOutput.set(0x80000026u, 1, timerSet, 0);
   EXPECT_EQ(timerSet.getCode(), -52005);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(TimingMapTest, FlashWriteProtectLineUsesBitSevenOfTwoRegisters)
{
   tStatus status;
   digitalOutput.DIO_Direction_Register.setRegister(
       digitalOutput.DIO_Direction_Register.getRegister() | 0x80u);
   // A register's flush takes the status first and the force flag second; the map's flush by ID
   // has them the other way round.
   digitalOutput.DIO_Direction_Register.flush(status, false);
   digitalOutput.Static_Digital_Output_Register.setRegister(0x80u);
   digitalOutput.Static_Digital_Output_Register.flush(status, false);
   digitalOutput.Static_Digital_Output_Register.setRegister(0x80u);  // unchanged: no write
   digitalOutput.Static_Digital_Output_Register.flush(status, false);
   digitalOutput.Static_Digital_Output_Register.setRegister(0u);
   digitalOutput.Static_Digital_Output_Register.flush(status, false);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x08, 0x80), W(32, 0x04, 0x80), W(32, 0x04, 0)}));
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(TimingMapTest, ReinitializeWithAnotherWindow)
{
   // The last two arguments bound the register offsets this map may use: 0x08 lies within 0 to 9,
   // 0x0C does not. A register outside still reports its address.
   tDO moved{&window, 0x1000, 0, 9};
   EXPECT_TRUE(moved.DO_ReadOnly_00_Register.isInWindow());
   EXPECT_TRUE(moved.DIO_Direction_Register.isInWindow());
   EXPECT_FALSE(moved.DO_WriteOnly_0C_Register.isInWindow());
   EXPECT_FALSE(moved.DO_WriteOnly_30_Register.isInWindow());
   EXPECT_EQ(moved.DO_WriteOnly_30_Register.getAddress(), 0x1030u);

   tStatus status;
   moved.write(0x8000000Cu, 1, false, status, 0);  // write-only, outside
   EXPECT_EQ(status.getCode(), -52006);
   EXPECT_TRUE(window.log.empty());

   // reinitialize restores the reset values of this map only.
   moved.DO_Mode_Register.setRegister(0);
   moved.OutTimer.Output_Control_Register.setRegister(0x55);
   moved.reinitialize();
   EXPECT_EQ(moved.DO_Mode_Register.getRegister(), 0x80u);
   EXPECT_EQ(moved.OutTimer.Output_Control_Register.getRegister(), 0x55u);
   EXPECT_TRUE(moved.OutTimer.Output_Control_Register.isDirty());
}

TEST_F(TimingMapTest, OutputTimerRegisters)
{
   tOutTimer& timer = digitalOutput.OutTimer;
   tStatus status;
   // Starts non-zero to show that a refused get clears the output.
   uint64_t value = 7;
   tStatus refused;
   timer.get(0x80000000u, value, refused, 0);
   EXPECT_EQ(refused.getCode(), -52005);
   EXPECT_EQ(value, 0u);

   arm::FieldType types[32];
   uint64_t masks[32];
   // In: the capacity of the arrays; out: the number of fields. It has to be set again before the
   // next call.
   uint32_t count = 32;
   timer.getRegisterFormat(0x80000000u, count, types, masks, status);
   EXPECT_EQ(count, 18u);
   count = 32;
   timer.getRegisterFormat(0x7F000000u, count, types, masks, status);  // masked: status reg
   EXPECT_EQ(count, 27u);

   timer.set(0x80000024u, 0x1FFFF, status, 0);
   EXPECT_EQ(timer.Personal_Register.getRegister(), 0xFFFFu);
   timer.set(0x1A00001Cu, 0xFFFFFFFFu, status, 0);
   // A five-bit field at bit 22: 0x1F << 22 is 0x07C00000, and the excess bits of the value are
   // dropped.
   EXPECT_EQ(timer.Mode_1_Register.getRegister(), 0x07C00000u);
   timer.set(0x38000020u, 3, status, 0);
   EXPECT_EQ(timer.Mode_2_Register.getRegister(), 0x180u);
   tStatus noField;
   timer.write(0x3000002Cu, 1, false, noField, 0);
   EXPECT_EQ(noField.getCode(), -52005);
   timer.get(0x80000026u, value, status, 0);
   EXPECT_EQ(value, 1u);

   // Bit 18 of the second mode register is written once.
   timer.write(0x12000020u, 1, false, status, 0);
   EXPECT_EQ(window.writes(), std::vector<Access>{W(32, 0x54, 0x40180u)});
   EXPECT_EQ(timer.Mode_2_Register.getRegister(), 0x180u);

   // Write-only registers: straight to the hardware at their width.
   window.clearLog();
   timer.Reset_Register.writeRegister(0xF, status);
   // The one-bit field takes bit 0 of 5, which is 1.
   timer.write(0x0600002Cu, 5, false, status, 0);  // bit 24 of interrupt 2
   timer.write(0x80000028u, 0x1FFFFFFFFull, true, status, 0);
   EXPECT_EQ(window.writes(), (std::vector<Access>{W(16, 0x68, 0xF), W(32, 0x60, 0x01000000u),
                                                   W(32, 0x5C, 0xFFFFFFFFu)}));
   EXPECT_EQ(status.getCode(), 0);

   // The lower bound is also subtracted from the address, so the register at offset 0x8 lands
   // exactly on the base 0x1000.
   tOutTimer moved{&window, 0x1000, 0x8, 0x10};
   EXPECT_FALSE(moved.UI_Load_A_Register.isInWindow());
   EXPECT_TRUE(moved.UI_Load_B_Register.isInWindow());
   EXPECT_TRUE(moved.BC_Save_Register.isInWindow());
   EXPECT_FALSE(moved.BC_Load_B_Register.isInWindow());
   EXPECT_EQ(moved.UI_Load_B_Register.getAddress(), 0x1000u);
   tStatus outside;
   moved.Command_1_Register.writeRegister(1, outside);
   EXPECT_EQ(outside.getCode(), -52006);
}

}  // namespace
