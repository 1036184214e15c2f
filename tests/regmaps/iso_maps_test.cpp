// The maps of the isolated side over a recording front end: the channel state bank (reset
// value, words cleared after their write, flag and plain one-bit fields, typed writers, the
// window) and the isolated FPGA map (its member banks and their clamped windows, the register
// groups placed on the constructor's status, the GPIO aliases, shared words, typed writers);
// its isolated-channel member takes the clamped part of the window like the banks.

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;
using namespace qv5917_regmaps;

namespace
{

constexpr int64_t kInvalidId = -52005;
constexpr int64_t kOutOfWindow = -52006;
constexpr int64_t kBufferTooSmall = -52019;

class StateBankTest : public qvtest::KernelHeapTest
{
protected:
   FakeFrontEnd port;
   tQuelvarStateRegmap bank{&port, 0x1800, 0, 0x200};
};

TEST_F(StateBankTest, ResetValueAndWordsClearedAfterTheirWrite)
{
   tStatus status;
   EXPECT_EQ(bank.DcMainDacOverrideRecoveryReg.getRegister(), 0x10000000u);
   bank.flushRegMap(true, status);
   EXPECT_EQ(port.writes().size(), 203u);
   EXPECT_EQ(port.registers[0x18B8], 0x10000000u);

   // A write-selected gain word: written whole, then its soft copy is 0, so an unforced
   // write of 0 afterwards is a no-op; with force it writes again.
   port.clearLog();
   bank.write(0x80E226EC, 0x12345678, false, status, 0);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x1871, 0x12345678)});
   EXPECT_EQ(bank.AcVgndToLoAcMagGainReg.getRegister(), 0u);
   port.clearLog();
   bank.write(0x80E226EC, 0, false, status, 0);
   EXPECT_TRUE(port.log.empty());
   bank.write(0x80E226EC, 0, true, status, 0);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x1871, 0)});

   // Bit 0 of the predictive-range strobe clears; a second identical write writes again.
   for (int i = 0; i < 2; ++i)
   {
      port.clearLog();
      bank.write(0x00FCB37A, 1, false, status, 0);
      EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x1889, 1)});
      EXPECT_EQ(bank.PredictiveRangeControlStgRegT[0].getRegister(), 0u);
   }

   // A failed write keeps the word and the dirty flag.
   port.failWrite[0x1873] = -1074116992;
   tStatus failed;
   bank.write(0x8088276A, 7, false, failed, 0);
   EXPECT_EQ(failed.getCode(), -1074116992);
   EXPECT_EQ(bank.DcVgndToLoDcGainReg.getRegister(), 7u);
   EXPECT_TRUE(bank.DcVgndToLoDcGainReg.isDirty());
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(StateBankTest, FieldRulesFormatsAndTypedWriters)
{
   struct SetCase
   {
      const char* what;
      uint32_t id;
      uint64_t value;
      uint32_t registerId;
      uint32_t word;
   } cases[] = {
       {"flag from 2", 0x00880876, 2, 0x80880876, 1},
       {"flag from bit 32", 0x00880876, 0x100000000ull, 0x80880876, 1},
       {"plain one-bit from 2", 0x008C5B8A, 2, 0x808C5B8A, 0},
       {"plain bit 31 from 3", 0x3E9D5D35, 3, 0x809D5D35, 0x80000000u},
       {"two bits from 7", 0x00D6F78A, 7, 0x80D6F78A, 3},
       {"filter order 2 at bits 30-31", 0x1E3F7333, 2, 0x803F7333, 0x80000000u},
       {"register from a 64-bit value", 0x80D6F78A | 0x3F000000u, 0xFFFFFFFF00000003ull,
        0x80D6F78A, 3},
   };
   for (const SetCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      bank.reinitialize();
      bank.set(c.id, c.value, status, 0);
      uint64_t word = 0;
      bank.get(c.registerId, word, status, 0);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(word, c.word);
   }
   EXPECT_TRUE(port.log.empty());

   // Three fields of the protection gating word, in bit order; too small a count.
   tStatus status;
   uint32_t count = 2;
   arm::FieldType types[4] = {};
   uint64_t masks[4] = {};
   bank.getRegisterFormat(0x8039BEC7, count, types, masks, status);
   EXPECT_EQ(status.getCode(), kBufferTooSmall);
   EXPECT_EQ(count, 2u);
   tStatus ok;
   count = 4;
   bank.getRegisterFormat(0x3E39BEC7, count, types, masks, ok);
   ASSERT_EQ(count, 3u);
   EXPECT_EQ(types[0], arm::fieldType_u16);
   EXPECT_EQ(masks[2], 0x80000000u);

   // Typed writers: values cut to the field, the other bits kept, the register returned.
   bank.SarRailThresholdRegT[0].setRegister(0xFFFF8000u);
   bank.SarRailThresholdRegT[0].writeSarRailThreshold(0xFFFF, ok, false);
   EXPECT_EQ(port.registers[0x1812], 0xFFFFFFFFu);
   bank.CicFilterConfigRegT[0].writeDownsampleRate(0x12345, ok, false).writeFilterOrder(
       nQuelvarStateRegmap::kCicFilterOrder3, ok, false);
   EXPECT_EQ(port.registers[0x18EE], 0xC0012345u);
   bank.CurrentCompensationWriteSelectRegT[1].writeCurrentCompRange(
       static_cast<nQuelvarStateRegmap::CurrentRange>(0xFF), ok, false);
   EXPECT_EQ(port.registers[0x18C0], 0x78u);
   EXPECT_EQ(nQuelvarStateRegmap::kOneVolt, 1u);
   EXPECT_EQ(nQuelvarStateRegmap::kFortyVolt, 3u);
   EXPECT_EQ(ok.getCode(), 0);
}

TEST_F(StateBankTest, WindowsAndWholeMapRules)
{
   struct WindowCase
   {
      uint32_t start, size;
      int inWindow;
   } windows[] = {{0x10, 0x20, 31}, {0x127, 1, 1}, {0, 0, 0}};
   for (const WindowCase& w : windows)
   {
      tQuelvarStateRegmap map{&port, 0x1800, w.start, w.size};
      int inside = 0;
      for (uint16_t r = 0; r < tQuelvarStateRegmap::kRecordCount; ++r)
      {
         inside += map.getRecord(r).isInWindow() ? 1 : 0;
      }
      EXPECT_EQ(inside, w.inWindow) << w.start;
      if (w.size == 0)
      {
         port.clearLog();
         tStatus status;
         map.flushRegMap(true, status);
         EXPECT_EQ(status.getCode(), kOutOfWindow);
         tStatus refresh;
         map.refreshRegMap(refresh);
         EXPECT_EQ(refresh.getCode(), kOutOfWindow);
         EXPECT_TRUE(port.log.empty());
      }
   }
   tQuelvarStateRegmap narrow{&port, 0x1800, 0x10, 0x20};
   EXPECT_EQ(narrow.HighSpeedAdcScalingVoltageRangeIndexReg.getAddress(), 0x1800u);

   // A refresh drops a pending set; a failed register does not stop the others.
   tStatus status;
   port.registers[0x1800] = 2;
   bank.set(0x80D6F78A, 1, status, 0);
   bank.refreshRegMap(status);
   EXPECT_EQ(bank.ApparentDcVoltageRangeReg.getRegister(), 2u);
   EXPECT_FALSE(bank.ApparentDcVoltageRangeReg.isDirty());
   port.clearLog();
   port.failWrite[0x1805] = -1074116992;
   bank.markDirtyRegMap();
   bank.flushRegMap(false, status);
   EXPECT_EQ(status.getCode(), -1074116992);
   EXPECT_EQ(port.writes().size(), 203u);
   int dirty = 0;
   for (uint16_t r = 0; r < tQuelvarStateRegmap::kRecordCount; ++r)
   {
      dirty += bank.getRecord(r).isDirty() ? 1 : 0;
   }
   EXPECT_EQ(dirty, 1);
   EXPECT_TRUE(bank.ApparentOutputConnectionReg.isDirty());
}

class IsoFpgaMapTest : public qvtest::KernelHeapTest
{
protected:
   FakeFrontEnd port;
   tStatus clean;
   tQuelvarIsoFpgaRegMap iso{&port, clean, 0, 0, 0xFFFFFFFFu};

   static int recordsInWindow(const arm::RegisterMapEngine& map)
   {
      int inside = 0;
      for (uint16_t r = 0; r < map.getDescription().registerCount; ++r)
      {
         inside += map.getRecord(r).isInWindow() ? 1 : 0;
      }
      return inside;
   }
};

TEST_F(IsoFpgaMapTest, MemberBanksTakeTheClampedPartOfTheWindow)
{
   struct Case
   {
      const char* what;
      uint32_t base, start, size;
      int ownInWindow;
      uint32_t desiredBase, desiredSize, actualSize, channelSize;
   } cases[] = {
       {"the board's window", 0, 0, 0xFFFFFFFFu, 163, 0x1800, 0x200, 0x200, 0x800},
       {"a window that ends before the banks", 0, 0x100, 0x1000, 77, 0x1700, 0, 0, 0x100},
       {"a window that ends inside the desired bank", 0, 0, 0x1900, 163, 0x1800, 0x100, 0, 0x800},
       {"a window that ends inside the actual bank", 0, 0, 0x1C80, 163, 0x1800, 0x200, 0x80,
        0x800},
       {"a window that starts above the desired bank", 0, 0x1900, 0x1000, 0, 0xFFFFFF00u, 0,
        0x200, 0},
       {"a base above 0", 0x10000, 0, 0xFFFFFFFFu, 163, 0x11800, 0x200, 0x200, 0x800},
       {"a window start near the top", 0, 0xFFFFFF00u, 0xFFFFFFFFu, 0, 0x1900, 0, 0, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      tQuelvarIsoFpgaRegMap map{&port, status, c.base, c.start, c.size};
      EXPECT_EQ(recordsInWindow(map), c.ownInWindow);
      EXPECT_EQ(map.IsoChannelDesiredState.getBase(), c.desiredBase);
      EXPECT_EQ(map.IsoChannelDesiredState.getWindowStart(), 0u);
      EXPECT_EQ(map.IsoChannelDesiredState.getWindowSize(), c.desiredSize);
      EXPECT_EQ(map.IsoChannelActualState.getBase(), c.desiredBase + 0x400);
      EXPECT_EQ(map.IsoChannelActualState.getWindowSize(), c.actualSize);
      EXPECT_EQ(map.IsoChannel.getBase(), c.desiredBase - 0x800);
      EXPECT_EQ(map.IsoChannel.getWindowSize(), c.channelSize);
      EXPECT_EQ(map.IsoSignatureReg.getAddress(), c.base - c.start);
   }
   EXPECT_TRUE(port.log.empty());
}

TEST_F(IsoFpgaMapTest, GroupsBuiltUnderAnErrorStayOutsideTheWindowUntilReinitialize)
{
   tStatus failed;
   failed.setCode(-52000, "qv5917_driver", "test", 1);
   tQuelvarIsoFpgaRegMap map{&port, failed, 0, 0, 0xFFFFFFFFu};
   EXPECT_EQ(failed.getCode(), -52000);
   EXPECT_EQ(recordsInWindow(map), 73);
   EXPECT_FALSE(map.DummyRegT[5].isInWindow());
   EXPECT_EQ(map.DummyRegT[5].getAddress(), 0u);
   EXPECT_TRUE(map.IsoScratchReg.isInWindow());
   EXPECT_EQ(map.IsoChannelDesiredState.getWindowSize(), 0x200u);

   // No write reaches a group register; the single registers and the banks are written.
   tStatus status;
   map.flushRegMap(true, status);
   EXPECT_EQ(status.getCode(), kOutOfWindow);
   EXPECT_EQ(port.writes().size(), 135u - 88u + 239u + 2u * 203u);
   port.clearLog();
   tStatus byId;
   map.write(0x80F6F3B2, 1, true, byId, 0);  // tDummyRegT #0
   EXPECT_EQ(byId.getCode(), kOutOfWindow);
   EXPECT_TRUE(port.log.empty());

   map.reinitialize();
   EXPECT_EQ(recordsInWindow(map), 163);
   EXPECT_EQ(map.DummyRegT[5].getAddress(), 0x135u);
   tStatus again;
   map.flushRegMap(true, again);
   EXPECT_EQ(again.getCode(), 0);
   EXPECT_EQ(port.writes().size(), 135u + 239u + 2u * 203u);
}

TEST_F(IsoFpgaMapTest, GpioActionAliasesAndStrobes)
{
   const uint32_t registers[] = {0x80F06C14, 0x80C936A8, 0x80449C37, 0x809C5281};
   for (unsigned line = 0; line < 4; ++line)
   {
      SCOPED_TRACE(line);
      const uint32_t alias = registers[line] | 0x40000000u;
      const uint32_t address = 0x58 + line;
      tStatus status;
      port.registers[address] = 0x0000000Eu;
      uint64_t value = 0;
      iso.read(alias, value, status, 0);
      EXPECT_EQ(value, 0xEu);
      iso.write(alias, 0xF, false, status, 0);
      EXPECT_EQ(port.registers[address], 0xFu);
      EXPECT_EQ(iso.GpioActionRegT[line].getRegister(), 0x3u);  // the strobes cleared
      port.clearLog();
      iso.flush(alias, true, status, 0);
      iso.refresh(alias, status, 0);
      EXPECT_EQ(port.log.size(), 2u);
      EXPECT_EQ(status.getCode(), 0);

      // Through the alias the format shows the output value only; the plain ID all three.
      uint32_t count = 8;
      arm::FieldType types[8];
      uint64_t masks[8];
      iso.getRegisterFormat(alias, count, types, masks, status);
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(masks[0], 0x3u);
      count = 8;
      iso.getRegisterFormat(registers[line], count, types, masks, status);
      EXPECT_EQ(count, 3u);
      count = 0;
      tStatus small;
      iso.getRegisterFormat(alias, count, types, masks, small);
      EXPECT_EQ(small.getCode(), kBufferTooSmall);

      // read refuses the two strobes; write takes them.
      for (uint32_t strobe : {0x10000000u, 0x30000000u})
      {
         tStatus refused;
         value = 7;
         iso.read(strobe | (registers[line] & 0xFFFFFFu), value, refused, 0);
         EXPECT_EQ(refused.getCode(), kInvalidId);
         EXPECT_EQ(value, 0u);
      }
   }
   // No other register answers to bit 30.
   tStatus status;
   uint64_t value = 1;
   iso.get(0xC05D382E, value, status, 0);
   EXPECT_EQ(status.getCode(), kInvalidId);
   EXPECT_EQ(value, 0u);
}

TEST_F(IsoFpgaMapTest, SharedWordsDirtyReadOnlyRegistersAndStartValues)
{
   tStatus status;
   // The occurrence mux word at 0x40: a write of its position clears the whole command.
   iso.write(0x028B9D83, 5, false, status, 0);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x40, 0x00050000)});
   EXPECT_EQ(iso.OccurrenceMuxConfigRegType[0].getRegister(), 0u);
   EXPECT_FALSE(iso.OccurrenceMuxConfigRegType[0].isDirty());

   // A forced flush writes both records of each shared word; the status word lands last.
   iso.OccurrenceMuxConfigRegType[0].setOccurrenceMuxPosition(9);
   iso.OccurrenceMuxStatusRegType[0].setRegister(0x12345678u);
   iso.flushRegMap(true, status);
   EXPECT_EQ(port.registers[0x40], 0x12345678u);
   EXPECT_EQ(iso.OccurrenceMuxConfigRegType[0].getRegister(), 0u);

   // markDirtyRegMap marks the read-only registers too; a refresh leaves only the 51
   // write-only own records dirty.
   iso.markDirtyRegMap();
   EXPECT_TRUE(iso.IsoSignatureReg.isDirty());
   EXPECT_TRUE(iso.IsoChannelActualState.ApparentSenseReg.isDirty());
   iso.refreshRegMap(status);
   int dirty = 0;
   for (uint16_t r = 0; r < tQuelvarIsoFpgaRegMap::kRecordCount; ++r)
   {
      dirty += iso.getRecord(r).isDirty() ? 1 : 0;
   }
   EXPECT_EQ(dirty, 51);
   EXPECT_FALSE(iso.IsoSignatureReg.isDirty());

   // The transformer monitor's sample rate starts at 0xCC, also after reinitialize.
   EXPECT_EQ(port.registers[0xB2], 0xCCu);  // the forced flush wrote the start value
   port.registers[0xB2] = 0x55;
   iso.TransformerMonitorSampleRateReg.refresh(status);
   EXPECT_EQ(iso.TransformerMonitorSampleRateReg.getRegister(), 0x55u);
   iso.reinitialize();
   EXPECT_EQ(iso.TransformerMonitorSampleRateReg.getRegister(), 0xCCu);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(IsoFpgaMapTest, TypedWritersClearWhatTheirWriteClears)
{
   tStatus status;
   auto& mux = iso.OccurrenceMuxConfigRegType[3];
   mux.setRegister(0xFFFFFFFFu);
   mux.writeOccurrenceMuxPosition(5, status, false);
   EXPECT_EQ(port.registers[0x92], 0xFF05FFFFu);
   EXPECT_EQ(mux.getRegister(), 0x0F00C3F8u);

   iso.GpioTrigConfigRegType[2].setRegister(0x40000000u);
   iso.GpioTrigConfigRegType[2]
       .writeGpioTrigDirection(static_cast<nQuelvarIsoFpgaRegMap::GpioTrigDirectionType>(2),
                               status, false)
       .writeGpioTrigOutPulseDuration(0xFFFFFFFFu, status, false);
   EXPECT_EQ(port.registers[0x52], 0x000FFFFFu);

   iso.DebugPinRegT[1].setRegister(0xABCDu);
   iso.DebugPinRegT[1].writeClearBits(0x1234, status, false);
   EXPECT_EQ(port.registers[0xE1], 0x1234ABCDu);
   EXPECT_EQ(iso.DebugPinRegT[1].getRegister(), 0u);

   iso.SelfTestWindowLimitsRegT[1].setRegister(0xC0000000u);
   iso.SelfTestWindowLimitsRegT[1].writeSelfTestWindowHighLimit(0xFFFF, status, false);
   EXPECT_EQ(port.registers[0x519], 0xFFFF0000u);

   iso.IsoFpgaConfigReg.writeEnableIsoBoardErrorManagerStb(true, status, false);
   EXPECT_EQ(port.registers[0x8], 1u);
   EXPECT_EQ(iso.IsoFpgaConfigReg.getRegister(), 0u);
   EXPECT_EQ(status.getCode(), 0);

   // With an error in the status, the reader returns the soft copy and touches nothing.
   port.clearLog();
   tStatus failed;
   failed.setCode(-52000, "qv5917_driver", "test", 1);
   port.registers[0x20] = 1;
   EXPECT_EQ(iso.LoggerStatusReg.readRegister(failed), 0u);
   EXPECT_TRUE(port.log.empty());
   EXPECT_EQ(iso.LoggerStatusReg.readRegister(status), 1u);
}

TEST_F(IsoFpgaMapTest, TheMemberWindowHelperComputesIn64Bits)
{
   struct Case
   {
      uint32_t base, start, size, offset, span, expected;
   } cases[] = {
       {0, 0, 0xFFFFFFFFu, 0x1000, 0x800, 0x800},
       {0, 0x100, 0x1000, 0x1800, 0x200, 0},         // ends before the member: no wrap
       {0, 0x100, 0xFFFFFFFFu, 0x1800, 0x200, 0x200},  // start + size beyond 32 bits
       {0, 0x1000, 0x900, 0x1000, 0x800, 0x800},
       {0, 0x1000, 0x10, 0x1000, 0x800, 0x10},
       {0, 0x1001, 0x1000, 0x1000, 0x800, 0},         // starts above the member
       {0xFFFFF000u, 0x2000, 0x1000, 0x1800, 0x200, 0x200},  // base + offset beyond 32 bits
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(arm::RegisterMapEngine::memberWindowSize(c.base, c.start, c.size, c.offset, c.span),
                c.expected)
          << c.start << " " << c.size << " " << c.offset;
   }
}

}  // namespace
