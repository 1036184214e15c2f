// The board's own maps of the non-isolated side: the non-isolated FPGA map (keep masks that
// clear strobes, commands and the mailbox address; ID matching; the PXI trigger writers; the
// window rules with member maps), the power-monitor engine, the stream FIFO maps, the INA231
// map and the required-registers map, each over a recording fake.

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;
using namespace qv5917_regmaps;

namespace
{

// The map is built on the address of the window, so the window has to be declared first. Base and
// window start are 0, so each register address the tests expect is simply the register's offset in
// the map.
class NisoMapsTest : public qvtest::KernelHeapTest
{
protected:
   FakeMemoryWindow window{tQuelvarNisoFpgaRegMap::kWindowMappedSize};
   tQuelvarNisoFpgaRegMap niso{&window, 0, 0, 0xFFFFFFFFu};
};

// A write by ID: the word that reaches the window, and the soft copy it leaves (clean).
struct WriteCase
{
   const char* what;
   // Bit 31 set names a whole register. With it clear the ID names a field, and bits 24 to 29 hold
   // the field's lowest bit position with its six bits in reverse order: 0x22 is 100010, reversed
   // 010001, so 0x229E2E0B acts on bit 17 and writes 0x00020000.
   uint32_t id;
   uint64_t value;
   uint32_t offset;
   uint32_t written;
   // What remains after the bits that act once are cleared. Where all ones are written, this is
   // the set of kept bits itself, as 0x3C00FFE0 for the CMCC word.
   uint32_t softCopyAfter;
};

// The full word goes out first and the soft copy is reduced afterwards: 0x12345678 reaches the
// mailbox address word, and 0x12340000 stays behind. Clearing before the write would lose the
// command.
TEST_F(NisoMapsTest, StrobesCommandsAndTheMailboxAddressAreClearedAfterTheirWrite)
{
   const WriteCase cases[] = {
       {"start-stream strobe", 0x029E2E0B, 1, 0x500, 0x00010000, 0},
       {"stop-stream strobe", 0x229E2E0B, 1, 0x500, 0x00020000, 0},
       {"receive-credit strobe", 0x327D147C, 1, 0x508, 0x00080000, 0},
       {"logger control bit 0 from a value above 32 bits", 0x00B9A0C2, 0x100000000ull, 0x10, 0x1,
        0},
       {"error manager enable", 0x0071BD44, 1, 0x94, 0x1, 0},
       {"error manager disable-latch", 0x0871BD44, 1, 0x94, 0x10, 0},
       {"occurrence mux: disable input 5", 0x0243B46F, 5, 0x260, 0x00050000, 0},
       {"occurrence mux: clear all", 0x1443B46F, 1, 0x260, 0x400, 0},
       {"CMCC configuration word", 0x805E81A6, 0xFFFFFFFF, 0x5C, 0xFFFFFFFF, 0x3C00FFE0},
       {"temperature limits update", 0x80CBE280, 0xFFFFFFFF, 0x3D0, 0xFFFFFFFF, 0x7FFFFFF0},
       {"mailbox address word", 0x806B4476, 0x12345678, 0x204, 0x12345678, 0x12340000},
       {"PXI pulse duration cut to 20 bits", 0x0050D2CB, 0x1234567, 0x70, 0x34567, 0x34567},
       {"scratch keeps its value", 0x80550B4D, 0xA5A5, 0x0C, 0xA5A5, 0xA5A5},
   };
   // The map is not reset between cases, so rows on the same register depend on each other. The
   // stop-stream row expects 0x00020000 alone, which holds because the start-stream bit of the row
   // before has already left the soft copy.
   for (const WriteCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      window.clearLog();
      tStatus status;
      niso.write(c.id, c.value, false, status, 0);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(window.writes(), std::vector<Access>{W(32, c.offset, c.written)});
      uint64_t soft = 0;
      niso.get(c.id | 0x80000000u, soft, status, 0);
      // Dropping the top byte and setting bit 31 turns a field ID into the ID of its register,
      // 0x229E2E0B into 0x809E2E0B, so the whole soft copy is compared and not just the field.
      const uint32_t registerId = (c.id & 0x00FFFFFFu) | 0x80000000u;
      niso.get(registerId, soft, status, 0);
      EXPECT_EQ(soft, c.softCopyAfter);
   }
   // A strobe written again reaches the hardware again.
   window.clearLog();
   tStatus status;
   // The write is not forced. It goes out because the cleared soft copy holds 0 and the strobe is
   // therefore a change again.
   niso.NisoTxCreditControlRegT.writeStartStreamStb(true, status, false);
   EXPECT_EQ(window.writes(), std::vector<Access>{W(32, 0x500, 0x00010000)});
   EXPECT_FALSE(niso.NisoTxCreditControlRegT.isDirty());
}

// Bit 9 is kept while the request and the strobe are cleared. The third word shows it: 0x300 is
// the held 0x200 plus the strobe at bit 8. Had request 2 stayed in the soft copy, the word would
// be 0x302.
TEST_F(NisoMapsTest, TheHeldBitOfTheIsoCommWordSurvivesItsStrobes)
{
   tStatus status;
   niso.write(0x240F4DCB, 1, false, status, 0);  // bit 9
   niso.write(0x000F4DCB, 2, false, status, 0);  // request 2
   niso.IsoCommConfigReg.writeIsoCommStrobe(true, status, false);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x20, 0x200), W(32, 0x20, 0x202), W(32, 0x20, 0x300)}));
   EXPECT_EQ(niso.IsoCommConfigReg.getRegister(), 0x200u);
}

// The second write finds 7 already in a clean soft copy and is dropped, so the two logged words
// come from the first and the forced third write.
TEST_F(NisoMapsTest, UnchangedValuesAreWrittenOnlyWhenForced)
{
   tStatus status;
   niso.write(0x80B03801, 7, false, status, 0);
   niso.write(0x80B03801, 7, false, status, 0);
   niso.write(0x80B03801, 7, true, status, 0);
   EXPECT_EQ(window.writes(), (std::vector<Access>{W(32, 0x98, 7), W(32, 0x98, 7)}));
}

// Force does not override a refusal, and a refused ID causes no access. Registers of member maps
// are not reachable through the outer map's IDs; a caller has to go through the member, as the
// stream FIFO test does with 0x80A929EA.
TEST_F(NisoMapsTest, IdsTheOperationsRefuse)
{
   struct Refused
   {
      const char* what;
      uint32_t id;
   } refused[] = {
       {"read-only register", 0x809DAF0B},
       {"field of a read-only register", 0x62D70687},
       {"engine configuration of the member map", 0x80EBA6EC},
       {"command FIFO control of a member map", 0x80A929EA},
       {"register ID with bit 30", 0xC0550B4D},
   };
   for (const Refused& r : refused)
   {
      SCOPED_TRACE(r.what);
      // Each call gets its own status, so an error left by the write cannot be mistaken for the
      // result of the flush.
      tStatus writeStatus;
      niso.write(r.id, 1, true, writeStatus, 0);
      EXPECT_EQ(writeStatus.getCode(), -52005);
      tStatus flushStatus;
      niso.flush(r.id, true, flushStatus, 0);
      EXPECT_EQ(flushStatus.getCode(), -52005);
   }
   EXPECT_TRUE(window.log.empty());
}

TEST_F(NisoMapsTest, TheReadSideMatchesRegisterAndFieldIds)
{
   window.poke(0x00, 32, 0x5917A5E1);
   window.poke(0x70, 32, 0xC0012345);
   tStatus status;
   uint64_t value = 0;
   niso.read(0x409DAF0B, value, status, 0);  // field of the signature: refreshes it
   EXPECT_EQ(value, 0x5917A5E1u);
   // get does no refresh of its own here; it answers from the soft copy that the read above has
   // just filled.
   niso.get(0x809DAF0B | 0x3F000000u, value, status, 0);  // bits 24-29 are ignored
   EXPECT_EQ(value, 0x5917A5E1u);
   EXPECT_EQ(status.getCode(), 0);

   tStatus bit30;
   niso.get(0xC09DAF0B, value, bit30, 0);
   EXPECT_EQ(bit30.getCode(), -52005);
   EXPECT_EQ(value, 0u);
   tStatus writeOnly;
   // A nonzero start value makes it visible that a refused read sets its output to 0.
   value = 5;
   niso.read(0x80B9A0C2, value, writeOnly, 0);
   EXPECT_EQ(writeOnly.getCode(), -52005);
   EXPECT_EQ(value, 0u);
   // read accepts the field ID of this read-only register, but refresh does not; it needs the
   // register ID.
   tStatus refreshByField;
   niso.refresh(0x409DAF0B, refreshByField, 0);
   EXPECT_EQ(refreshByField.getCode(), -52005);

   // A field ID of a read-write register selects the register in refresh.
   window.clearLog();
   // These IDs name the field at bit 31 and the field at bit 0 of one register, and each refresh
   // reads the complete word at 0x70.
   niso.refresh(0x3E50D2CB, status, 0);
   niso.refresh(0x0050D2CB, status, 0);
   EXPECT_EQ(window.reads(),
             (std::vector<Access>{R(32, 0x70, 0xC0012345), R(32, 0x70, 0xC0012345)}));

   // Set rules: a 16-bit field keeps 16 bits, a register its low 32.
   niso.set(0x00B0ABE3, 0x12345, status, 0);
   niso.get(0x80B0ABE3, value, status, 0);
   EXPECT_EQ(value, 0x2345u);
   // The low 32 bits of this value are 0, which equals the soft copy, so the set changes nothing
   // and the register stays clean.
   niso.set(0x80550B4D, 0x100000000ull, status, 0);
   EXPECT_FALSE(niso.Scratch.isDirty());
   EXPECT_EQ(status.getCode(), 0);
}

// The count goes in as the capacity of the arrays and comes out as the number of fields. If the
// capacity is too small, the call fails and leaves the count as it was.
TEST_F(NisoMapsTest, FormatsOfThePxiTriggerWordAndOfADummyRegister)
{
   arm::FieldType types[8] = {};
   uint64_t masks[8] = {};
   uint32_t count = 4;
   tStatus small;
   niso.getRegisterFormat(0x8050D2CB, count, types, masks, small);
   EXPECT_EQ(small.getCode(), -52019);
   EXPECT_EQ(count, 4u);
   tStatus status;
   count = 5;
   niso.getRegisterFormat(0x8050D2CB, count, types, masks, status);
   ASSERT_EQ(count, 5u);
   // The first field is 20 bits wide and is reported as u32; the four one-bit fields above it are
   // reported as bool.
   const uint64_t expectedMasks[] = {0x000FFFFF, 0x10000000, 0x20000000, 0x40000000, 0x80000000};
   for (uint32_t i = 0; i < 5; ++i)
   {
      EXPECT_EQ(types[i], i == 0 ? arm::fieldType_u32 : arm::fieldType_bool);
      EXPECT_EQ(masks[i], expectedMasks[i]);
   }
   // A register without fields fits even a capacity of 0, so this succeeds where the five-field
   // word would fail.
   count = 0;
   niso.getRegisterFormat(0x80DA1CBD, count, types, masks, status);
   EXPECT_EQ(count, 0u);
   EXPECT_EQ(status.getCode(), 0);
   // A read-only field gives a different code here than a refused read or write, and the count is
   // set to 0 instead of being kept.
   tStatus readOnlyField;
   count = 8;
   niso.getRegisterFormat(0x409DAF0B, count, types, masks, readOnlyField);
   EXPECT_EQ(readOnlyField.getCode(), -52002);
   EXPECT_EQ(count, 0u);
}

// Each writer sends the whole register at once, so a chain of two gives two accesses. The
// direction bit stays in the soft copy and appears again in the second word, 0x40000123.
TEST_F(NisoMapsTest, ThePxiTriggerWritersChain)
{
   tStatus status;
   niso.PxiTrigConfigRegType[2]
       .writePxiTrigDirection(nQuelvarNisoFpgaRegMap::kPxiTrigDirectionOut, status, false)
       .writePxiTrigOutPulseDuration(0x123, status, false);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x78, 0x40000000), W(32, 0x78, 0x40000123)}));
}

TEST_F(NisoMapsTest, RecordsKeepTheDeclarationOrderOfInterleavedInstances)
{
   // Records 70 to 73: receive-credit control and status at 0x504, then at 0x508.
   const arm::MapDescription& d = niso.getDescription();
   const uint32_t ids[] = {0x80CC8BDF, 0x803564CF, 0x807D147C, 0x80698FBE};
   for (uint16_t i = 0; i < 4; ++i)
   {
      // Indices start at 0, so record 70 is index 69. A register added or moved ahead of these
      // shifts the indices.
      EXPECT_EQ(d.registers[69 + i].id, ids[i]) << i;
   }
   // Comparing addresses of the objects proves which array element an index yields; comparing
   // register addresses could not, since a control and a status register share one.
   EXPECT_EQ(&niso.getRecord(69), &niso.NisoRxCreditControlRegT[0]);
   EXPECT_EQ(&niso.getRecord(71), &niso.NisoRxCreditControlRegT[1]);
   EXPECT_EQ(&niso.getRecord(72), &niso.NisoRxCreditStatusRegT[1]);
   EXPECT_EQ(niso.NisoRxCreditStatusRegT[1].getAddress(), 0x508u);
}

// The getters work on the soft copy: after the single refresh they add no read, and an error
// already in the status does not change their answer.
TEST_F(NisoMapsTest, TheMailboxStatusGettersTakeAndIgnoreAStatus)
{
   window.poke(0x200, 32, 0x00030000);
   tStatus status;
   niso.IsoRegAccessStatusRegType.refresh(status);
   tStatus failed;
   failed.setCode(-52005, "qv5917_driver", "x", 1);
   EXPECT_TRUE(niso.IsoRegAccessStatusRegType.getNewIsoRegReadResponse(failed));
   EXPECT_TRUE(niso.IsoRegAccessStatusRegType.getIsoRegReadyForNewAccess(failed));
   EXPECT_EQ(window.reads().size(), 1u);
}

TEST_F(NisoMapsTest, ReinitializeFromAnotherWindowPlacesOwnAndMemberRecords)
{
   // Addresses are base minus window start plus offset, so Scratch at 0x0C lands at 0x40C. The
   // window covers offsets 0x100 to 0x3FF; registers outside it still get an address but are not
   // accessible.
   tQuelvarNisoFpgaRegMap shifted{&window, 0x500, 0x100, 0x300};
   tStatus status;
   // Gives reinitialize a soft copy that differs from the reset value, so that the check for 0
   // below means something.
   shifted.Scratch.setRegister(9);
   shifted.reinitialize();
   const arm::MapDescription& d = shifted.getDescription();
   int inside = 0;
   for (uint16_t r = 0; r < d.registerCount; ++r)
   {
      const arm::RegisterRecord& record = shifted.getRecord(r);
      EXPECT_EQ(record.getAddress(), d.registers[r].offset + 0x400u);
      EXPECT_FALSE(record.isDirty());
      inside += record.isInWindow() ? 1 : 0;
   }
   EXPECT_EQ(inside, 40);
   EXPECT_EQ(shifted.Scratch.getRegister(), 0u);
   // Member maps keep their own windows: the engine at 0x500 - 0x100 + 0x320.
   EXPECT_EQ(shifted.PowerMonitorEngine.Ina231ConfigReg.getAddress(), 0x724u);
   EXPECT_TRUE(shifted.PowerMonitorEngine.Ina231ConfigReg.isInWindow());
   // A register outside the window: -52006, and read answers the soft copy.
   uint64_t value = 1;
   shifted.read(0x809DAF0B, value, status, 0);
   EXPECT_EQ(status.getCode(), -52006);
   EXPECT_EQ(value, 0u);
}

// The first write leaves 0x10B00000 in the soft copy. The second changes the low 16 bits, so
// 0x10B0FFFF goes out, and those bits are cleared again. The limit register, in contrast, keeps
// its whole value.
TEST_F(NisoMapsTest, TheEngineConfigurationKeepsOnlyItsUnusedBits)
{
   FakeMemoryWindow engineWindow{tIna231PowerMonitorRegMap::kWindowMappedSize};
   tIna231PowerMonitorRegMap engine{&engineWindow, 0, 0, 0xFFFFFFFFu};
   tStatus status;
   engine.write(0x80EBA6EC, 0xFFFFFFFF, false, status, 0);
   engine.write(0x00EBA6EC, 0xFFFF, false, status, 0);
   engine.write(0x8032D2B7, 0x0F1B0042, false, status, 0);
   EXPECT_EQ(engineWindow.writes(), (std::vector<Access>{W(32, 4, 0xFFFFFFFF), W(32, 4, 0x10B0FFFF),
                                                         W(32, 0, 0x0F1B0042)}));
   EXPECT_EQ(engine.Ina231ConfigReg.getRegister(), 0x10B00000u);
   EXPECT_EQ(engine.Ina231PowerMonitorLimitReg.getRegister(), 0x0F1B0042u);

   // Bit 29 of this word is the busy flag that 0x6EEA03EC names: 0x2E is 101110, reversed 011101,
   // which is 29.
   engineWindow.poke(8, 32, 0x20200ABC);
   uint64_t value = 0;
   tStatus readStatus;
   engine.read(0x6EEA03EC, value, readStatus, 0);  // busy, refreshed by read
   EXPECT_EQ(value, 1u);
   tStatus refreshByField;
   engine.refresh(0x6EEA03EC, refreshByField, 0);
   EXPECT_EQ(refreshByField.getCode(), -52005);
   tStatus readWriteOnly;
   engine.read(0x8032D2B7, value, readWriteOnly, 0);
   EXPECT_EQ(readWriteOnly.getCode(), -52005);
}

// The reset strobe is bit 24, so all ones leave 0xFEFFFFFF. The logged addresses also fix where
// the members sit: the control register is at offset 4 of its map, in the first source stream at
// 0x1000 and the second measure stream at 0x1300.
TEST_F(NisoMapsTest, StreamFifoResetStrobeAndWindow)
{
   tStatus status;
   niso.SourceStreams0.write(0x80A929EA, 0xFFFFFFFF, false, status, 0);
   EXPECT_EQ(niso.SourceStreams0.CommandFifoControl.getRegister(), 0xFEFFFFFFu);
   niso.MeasureStreams1.MeasureFifoControl.writeMF_FifoResetStb(true, status, false);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x1004, 0xFFFFFFFF), W(32, 0x1304, 0x01000000)}));
   EXPECT_EQ(niso.MeasureStreams1.MeasureFifoControl.getRegister(), 0u);
   window.poke(0x1204, 32, 0x01000003);
   // The read form refreshes the register and the get form below takes the fill level from the
   // same soft copy, so the order of the two lines matters.
   EXPECT_TRUE(niso.SourceStreams1.CommandFifoStatus.readCF_FifoResetComplete(status));
   EXPECT_EQ(niso.SourceStreams1.CommandFifoStatus.getCF_FifoFillLevel(), 3u);

   tStatus refused;
   uint64_t value = 0;
   niso.SourceStreams0.read(0x806289B9, value, refused, 0);  // the command data word
   EXPECT_EQ(refused.getCode(), -52005);
   tStatus formatStatus;
   arm::FieldType types[6];
   uint64_t masks[6];
   uint32_t count = 5;
   niso.MeasureStreams0.getRegisterFormat(0x804DF110, count, types, masks, formatStatus);
   EXPECT_EQ(formatStatus.getCode(), -52019);
   EXPECT_EQ(count, 5u);

   // Window start 4 puts the data register at 0x1000 - 4 = 0xFFC, just below the window, while the
   // control register at offset 4 lands on the base itself.
   tDcCommonTmx9SourceStreams shifted{&window, 0x1000, 4, 0x200};
   EXPECT_EQ(shifted.CommandFifoData.getAddress(), 0xFFCu);
   EXPECT_FALSE(shifted.CommandFifoData.isInWindow());
   EXPECT_EQ(shifted.CommandFifoControl.getAddress(), 0x1000u);
   EXPECT_TRUE(shifted.CommandFifoStatus.isInWindow());
}

TEST_F(NisoMapsTest, InaAndRequiredRegistersOverTheirFrontEnds)
{
   FakeFrontEnd monitor;
   tIna231RegMap ina{&monitor, 0, 0, 0xFFFFFFFFu};
   tStatus status;
   ina.refresh(0x3081E6E6, status, 0);  // bit 3 of mask/enable: pointer 6
   EXPECT_EQ(monitor.reads(), std::vector<Access>{R(32, 6, 0)});
   monitor.failWrite[5] = -1074117857;
   // The soft copy already holds the new value when the front end fails. The register stays dirty,
   // so a later unforced flush still has something to write.
   ina.write(0x80E12FD5, 0x0A00, false, status, 0);
   EXPECT_EQ(status.getCode(), -1074117857);
   EXPECT_TRUE(ina.Ina231CalibrationReg.isDirty());

   FakeFrontEnd required;
   tRequiredRegs regs{&required, 0xC0, 0, 0x20};
   tStatus ok;
   arm::FieldType types[3];
   uint64_t masks[3];
   uint32_t count = 2;
   regs.getRegisterFormat(0x8021579F, count, types, masks, ok);
   EXPECT_EQ(ok.getCode(), -52019);
   tStatus formatStatus;
   count = 3;
   regs.getRegisterFormat(0x8021579F, count, types, masks, formatStatus);
   EXPECT_EQ(count, 3u);
   EXPECT_EQ(masks[0], 0xFFu);
   EXPECT_EQ(masks[1], 0xFFFF00u);
   EXPECT_EQ(masks[2], 0xFF000000u);
   EXPECT_EQ(types[1], arm::fieldType_u16);
   tStatus writeSignature;
   regs.write(0x409DAF0B, 1, true, writeSignature, 0);
   EXPECT_EQ(writeSignature.getCode(), -52005);
   tStatus scratch;
   // Setting the value the soft copy already holds does not mark the register dirty, so the
   // unforced flush finds nothing to write.
   regs.set(0x8033B4C6, 0, scratch, 0);
   regs.flushRegMap(false, scratch);
   EXPECT_TRUE(required.writes().empty());
   // A failing register in refreshRegMap leaves its soft copy and the others are read.
   required.registers[0xC4] = 0x11;
   required.failRead[0xC0] = -1074116992;
   tStatus refresh;
   regs.refreshRegMap(refresh);
   EXPECT_EQ(refresh.getCode(), -1074116992);
   EXPECT_EQ(required.reads().size(), 7u);
   EXPECT_EQ(regs.BasicWorkspaceVersion_t[0].getRegister(), 0x11u);
}

}  // namespace
