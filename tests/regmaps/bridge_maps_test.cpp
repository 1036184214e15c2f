// What the bridge-chip maps do beyond the shared contract: their irregular records.

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;
using namespace wexeltools;

namespace
{

// In the field IDs used below, bits 0-23 are the register offset and bits 25-29 hold the field's
// lowest bit number with its binary digits reversed: 0x26000058 has bits 29, 26 and 25 set, giving
// 1 + 8 + 16 = bit 25 of register 0x58. Bit 31 selects the whole register, and bit 30 marks a
// read-only one.
class BridgeMapTest : public qvtest::KernelHeapTest
{
};

TEST_F(BridgeMapTest, CoreMapLoadingRegistersAndFieldRules)
{
   typedef tWEXELWithOffset<0u> tCore;
   FakeMemoryWindow window{tCore::kWindowMappedSize};
   tCore core{&window};
   // Collects the calls that should succeed and is checked at the end. Calls expected to fail get
   // a status of their own, because an error left in this one could suppress later accesses.
   tStatus status;
   uint64_t value = 0;

   core.set(0x0000005Cu, 2, status, 0);  // one-bit field: any non-zero value sets it
   EXPECT_EQ(core.InterruptMask.getRegister(), 1u);
   // The field is two bits wide, so the value is cut to 3. set changes the soft copy without a bus
   // access, which leaves the register dirty.
   core.set(0x00000058u, 0xFFFFFFFFu, status, 0);
   EXPECT_EQ(core.CoreControlStatusRegister.getRegister(), 3u);
   EXPECT_TRUE(core.CoreControlStatusRegister.isDirty());

   // The 8-bit data register writes one byte and keeps nothing.
   core.write(0x80000460u, 0xAB, false, status, 0);
   EXPECT_EQ(window.writes(), std::vector<Access>{W(8, 0x460, 0xAB)});
   core.get(0x80000460u, value, status, 0);
   EXPECT_EQ(value, 0u);
   window.clearLog();
   core.write(0x80000460u, 0, false, status, 0);  // 0 reaches the hardware only when forced
   EXPECT_TRUE(window.log.empty());

   // The 64-bit data register has no ID; its users write it directly.
   core.FPGABusLoadingDataRegister.writeRegister(0x0123456789ABCDEFull, status, true);
   EXPECT_EQ(window.writes(), std::vector<Access>{W(64, 0x460, 0x0123456789ABCDEFull)});
   EXPECT_EQ(core.FPGABusLoadingDataRegister.getRegister(), 0u);

   // Write-only with soft copy: get works, read does not.
   tStatus refused;
   // Preloaded to show that a refused read still overwrites the output with 0.
   value = 5;
   core.read(0x80000440u, value, refused, 0);
   EXPECT_EQ(refused.getCode(), -52005);
   EXPECT_EQ(value, 0u);
   core.FPGALoadingControlRegister.setStartLoading(true);
   core.get(0x80000440u, value, status, 0);
   EXPECT_EQ(value, 1u);

   // flush, refresh and the format query look at bit 30 and bits 0-23 only.
   window.clearLog();
   // The refresh replaces the pending 3 in the soft copy. It ignores bits 24-29 of the ID, while
   // the get below matches them too and refuses the same ID.
   window.poke(0x58, 32, 0x00050002u);
   core.refresh(0x3F000058u, status, 0);
   EXPECT_EQ(core.CoreControlStatusRegister.getRegister(), 0x00050002u);
   tStatus getStatus;
   core.get(0x3F000058u, value, getStatus, 0);
   EXPECT_EQ(getStatus.getCode(), -52005);
   tStatus noMark;
   core.refresh(0x8000000Cu, noMark, 0);  // tCOREDR without its read-only mark
   EXPECT_EQ(noMark.getCode(), -52005);

   arm::FieldType types[13];
   uint64_t masks[13];
   uint32_t count = 12;
   tStatus format;
   // With room for 12 entries and 13 fields to describe, the query fails and leaves count alone.
   // The arrays already have 13 slots for the second call, whose last entry is the field at bit
   // 31.
   core.getRegisterFormat(0x8000005Cu, count, types, masks, format);
   EXPECT_EQ(format.getCode(), -52019);
   EXPECT_EQ(count, 12u);
   tStatus format13;
   count = 13;
   core.getRegisterFormat(0x8000005Cu, count, types, masks, format13);
   EXPECT_EQ(format13.getCode(), 0);
   EXPECT_EQ(count, 13u);
   EXPECT_EQ(masks[12], 0x80000000u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, CoreMapTypedReadersForTheLoaderAndTheDMASetUp)
{
   typedef tWEXELWithOffset<0u> tCore;
   FakeMemoryWindow window{tCore::kWindowMappedSize};
   tCore core{&window};
   window.poke(0x0C, 32, 0x000DB020u);  // 64-bit DMA, link memory 2^11, spacing 2^13
   window.poke(0x1C, 32, 0x84000u);
   window.poke(0x448, 32, 0x24u);
   tStatus status;
   EXPECT_EQ(core.DMABASE.readDMABase(status), 0x84000u);
   // The getters that follow decode the soft copy this read fills: 0xB at bits 12-15 gives 11 and
   // 0xD at bits 16-19 gives 13.
   EXPECT_EQ(core.COREDR.readRegister(status), 0x000DB020u);
   EXPECT_TRUE(core.COREDR.getSupports64BitDMA());
   EXPECT_EQ(core.COREDR.getLinkMemorySizeLog2(), 11u);
   EXPECT_EQ(core.COREDR.getDMAChannelSpacingLog2(), 13u);
   EXPECT_EQ(core.FPGALoadStatusRegister.readRegister(status), 0x24u);
   EXPECT_FALSE(core.FPGALoadStatusRegister.isDirty());

   // The setter puts 5 at bit 8 of the soft copy and the flush sends it as 0x500; writeByteCount
   // does both steps in one call.
   core.ConfigurationActivePortRegister.setDownloadPort(5);
   core.ConfigurationActivePortRegister.flush(status, false);
   core.FPGALoadingByteCountRegister.writeByteCount(0x1000, status, false);
   EXPECT_EQ(window.writes(), (std::vector<Access>{W(32, 0x510, 0x500), W(32, 0x458, 0x1000)}));

   // An error in the status: the soft copy, no access.
   tStatus failed;
   failed.setCode(-52007, "qv5917_driver", "x", 1);
   window.clearLog();
   EXPECT_EQ(core.FPGALoadStatusRegister.readRegister(failed), 0x24u);
   EXPECT_TRUE(window.log.empty());
}

TEST_F(BridgeMapTest, DMAChannelStrobeRegisterHasNoSoftCopy)
{
   typedef tWEXELDMAChannelWithOffset<0u> tChannel;
   FakeMemoryWindow window{tChannel::kWindowMappedSize};
   tChannel channel{&window};
   tStatus status;
   // There is nothing to merge or compare with: a field write sends its own bit with zeros
   // elsewhere, and the unforced 0 goes out as well. The full-register value is cut to its low 32
   // bits, 0xF0000001.
   channel.write(0x26000058u, 7, false, status, 0);
   channel.write(0x26000058u, 0, false, status, 0);
   channel.write(0x80000058u, 0x1F0000001ull, false, status, 0);
   EXPECT_EQ(window.writes(), (std::vector<Access>{W(32, 0x58, 0x02000000u), W(32, 0x58, 0),
                                                   W(32, 0x58, 0xF0000001u)}));
   window.clearLog();
   // A flush sends a soft copy, so here it has nothing to send, even when forced, and it reports
   // no error.
   channel.flush(0x80000058u, true, status, 0);
   EXPECT_TRUE(window.log.empty());

   window.poke(0x58, 32, 0x01000003u);
   uint64_t value = 0;
   channel.read(0x80000058u, value, status, 0);
   EXPECT_EQ(value, 0x01000003u);
   // Bit 24 of 0x01000003. A field read costs a bus access of its own, hence two reads in total.
   channel.read(0x06000058u, value, status, 0);
   EXPECT_EQ(value, 1u);
   EXPECT_EQ(window.reads().size(), 2u);
   EXPECT_EQ(status.getCode(), 0);

   window.poke(0x60, 32, 0x00004000u);
   // get answers from the soft copy, so the refresh has to come first; 0x5C selects bit 14, which
   // is the bit set in 0x4000.
   channel.refresh(0xC0000060u, status, 0);
   channel.get(0x5C000060u, value, status, 0);
   EXPECT_EQ(value, 1u);
   EXPECT_EQ(channel.ChannelStatus.readRegister(status), 0x4000u);

   window.clearLog();
   tStatus merged;
   merged.setCode(7, "qv5917_driver", "x", 1);  // a warning stays as it is
   // Even a forced flush of the whole map makes no access for this block.
   channel.flushRegMap(true, merged);
   EXPECT_TRUE(window.log.empty());
   EXPECT_EQ(merged.getCode(), 7);
}

TEST_F(BridgeMapTest, ConfigurationPortWindowRegisters)
{
   typedef tWEXELConfigPortWindowWithOffset<0u> tWindowMap;
   FakeMemoryWindow window{tWindowMap::kWindowMappedSize};
   tWindowMap map{&window};
   tStatus status;
   uint64_t value = 0;
   map.set(0x800000C0u, 0x0000008Cu, status, 0);
   // The low 24 bits, 0xCDEF12, go to bits 8-31 while the low byte 0x8C stays, giving 0xCDEF128C.
   // The field at bit 0 then reads 0x0C, because bit 7 of 0x8C belongs to the window enable.
   map.set(0x040000C0u, 0x1ABCDEF12ull, status, 0);  // wider than 24 bits
   EXPECT_EQ(map.ConfigPortWindowBaseSizeRegister.getRegister(), 0xCDEF128Cu);
   map.get(0x000000C0u, value, status, 0);
   EXPECT_EQ(value, 0x0Cu);

   map.set(0x000000E0u, 0x12345, status, 0);
   uint64_t byRegister = 0;
   map.get(0x800000E0u, byRegister, status, 0);
   // The field covers the whole register, so the IDs with and without bit 31 give the same value.
   map.get(0x000000E0u, value, status, 0);
   EXPECT_EQ(value, byRegister);
   EXPECT_EQ(value, 0x12345u);

   window.poke(0xC0, 32, 0x00041F8Cu);
   // The typed reader loads the register and returns the bits from 8 up, 0x41F; the two getters
   // then take 0xC and bit 7 from the soft copy.
   EXPECT_EQ(map.ConfigPortWindowBaseSizeRegister.readWindowOffset(status), 0x41Fu);
   EXPECT_EQ(map.ConfigPortWindowBaseSizeRegister.getWindowSizeLog2(), 12u);
   EXPECT_TRUE(map.ConfigPortWindowBaseSizeRegister.getWindowEnable());
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, IsolationPortStrobesAndResetValue)
{
   typedef tIsolationPortRegMapWithOffset<0u> tIsolation;
   FakeFrontEnd port;
   tIsolation map{&port};
   tStatus status;
   // The fake holds nothing at this address, so the remaining bits of 0x0F000303 come from the
   // map's own starting value.
   map.set(0x04000004u, 1, status, 0);  // bit 8, built on the reset value
   EXPECT_EQ(map.IsolationPortControlStatusRegister.getRegister(), 0x0F000303u);

   // Bit 0 is a strobe: it is sent but not kept, so the second word is 0x4 and not 0x5. Bit 2 is
   // kept, so the third word combines it with the new strobe to 0x5, after which the soft copy is
   // back at 0x4 and clean.
   map.write(0x00000018u, 1, false, status, 0);
   map.write(0x10000018u, 1, false, status, 0);
   map.write(0x00000018u, 1, false, status, 0);
   EXPECT_EQ(port.writes(),
             (std::vector<Access>{W(32, 0x18, 0x1), W(32, 0x18, 0x4), W(32, 0x18, 0x5)}));
   EXPECT_EQ(map.IsoPortXilinxTxPhaseControlReg.getRegister(), 0x4u);
   EXPECT_FALSE(map.IsoPortXilinxTxPhaseControlReg.isDirty());
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, IOPort2ReadsThroughThePortAndKeepsTheSoftCopyOnFailure)
{
   typedef tIOPort2RegMapWithOffset<0u> tIOPort2;
   FakeFrontEnd port;
   tIOPort2 map{&port};
   tStatus status;
   uint64_t value = 9;
   // The 9 in value is replaced by the 0 of a soft copy that has not been loaded yet.
   map.get(0xC0000080u, value, status, 0);
   EXPECT_EQ(value, 0u);
   port.registers[0x80] = 0x1234;
   // Bit 30 and the offset are enough to find this read-only register; the same offset without bit
   // 30 is refused below.
   map.refresh(0x44000080u, status, 0);
   EXPECT_EQ(map.IoPort2DebugReg0.getRegister(), 0x1234u);
   tStatus wrongMark;
   map.refresh(0x80000080u, wrongMark, 0);
   EXPECT_EQ(wrongMark.getCode(), -52005);

   port.registers[0x00] = 0x81;
   EXPECT_EQ(map.IoPort2ControlStatusRegister.readRegister(status), 0x81u);
   EXPECT_TRUE(map.IoPort2ControlStatusRegister.getStatusBit7());
   // The fake returns 0xFFFFFFFF on an injected failure and the register is changed to 1, so
   // getting 0x81 back proves that the reader fell back to its soft copy. The failure code reaches
   // the caller unchanged.
   port.failRead[0x00] = -1074102147;
   tStatus timeout;
   port.registers[0x00] = 0x01;
   EXPECT_EQ(map.IoPort2ControlStatusRegister.readRegister(timeout), 0x81u);
   EXPECT_EQ(timeout.getCode(), -1074102147);

   // The serializer settings of the download, through the typed setters.
   port.log.clear();
   tIOPort2::tIoPort2SerializerControlReg& serializer = map.IoPort2SerializerControlReg;
   // The setters collect their bits in the soft copy, so one flush carries all five settings, with
   // 3 at bit 24 and 1 at bit 16.
   serializer.setSerializer8To14(0);
   serializer.setSerializer16To22(1);
   serializer.setSerializer24To29(3);
   serializer.setPllRange(nIOPort2RegMap::kIoPort2PllRange7);
   serializer.setSerializer0To1(0);
   serializer.flush(status, false);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x08, 0x03010070u)});
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, SwitchedBusInterfaceCommandRegister)
{
   typedef tSwitchedWexelBimRegMapWithOffset<0u> tBim;
   FakeMemoryWindow window{tBim::kWindowMappedSize};
   tBim bim{&window};
   tStatus status;
   // Bit 0 is sent but not kept, so the soft copy stays 0. Bit 2 is sent and kept, and its word is
   // 4 rather than 5 because the strobe is not repeated.
   bim.write(0x00000688u, 1, false, status, 0);
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 0u);
   bim.write(0x10000688u, 1, false, status, 0);
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 4u);
   // 0x1FF is cut to eight bits and placed at bits 24-31 above the kept 4. The change stays
   // pending: the write to 0x680 below sends its own register and nothing for 0x688.
   bim.set(0x06000688u, 0x1FF, status, 0);
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 0xFF000004u);
   EXPECT_TRUE(bim.ConfigControlReg.isDirty());
   bim.write(0x04000680u, 9, false, status, 0);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x688, 1), W(32, 0x688, 4), W(32, 0x680, 0x100)}));
   uint64_t value = 3;
   tStatus refused;
   // 0x680 can be written but not read; the refusal also clears the output, which was 3.
   bim.read(0x80000680u, value, refused, 0);
   EXPECT_EQ(refused.getCode(), -52005);
   EXPECT_EQ(value, 0u);

   tStatus marked;
   // Bit 30 asks for a read-only register and 0x688 is not one, so even a forced flush is refused.
   // The refresh of 0x600 below needs that bit and ignores bits 24-29.
   bim.flush(0xC0000688u, true, marked, 0);
   EXPECT_EQ(marked.getCode(), -52005);
   window.poke(0x600, 32, 0x00ABCDEFu);
   bim.refresh(0x7F000600u, status, 0);
   EXPECT_EQ(bim.BimReadOnly600.getRegister(), 0x00ABCDEFu);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, TriggerFieldsAndTypedWriters)
{
   typedef tTriggersWithOffset<0u> tTriggers;
   FakeMemoryWindow window{tTriggers::kWindowMappedSize};
   tTriggers triggers{&window};
   tStatus status;
   uint64_t value = 0;

   // Bit 5 of this register is a strobe. The first flush sends 0xFFFF and then drops that bit,
   // leaving 0xFFDF, so the forced flush that follows does not fire it again.
   triggers.set(0x800000A0u, 0xFFFF, status, 0);
   triggers.flush(0x800000A0u, false, status, 0);
   EXPECT_EQ(triggers.AnalogTrigControlRegister.getRegister(), 0xFFDFu);
   EXPECT_FALSE(triggers.AnalogTrigControlRegister.isDirty());
   triggers.flush(0x800000A0u, true, status, 0);
   // This register is 8 bits wide, so the value is cut to 0xFF and goes out as a byte access.
   triggers.write(0x80000088u, 0x1FF, false, status, 0);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(16, 0xA0, 0xFFFF), W(16, 0xA0, 0xFFDF), W(8, 0x88, 0xFF)}));
   window.clearLog();

   triggers.set(0x000000A4u, 2, status, 0);  // plain one-bit field: bit 0 of the value
   // Bit 0 of 2 is 0, which equals the soft copy, and an unforced write of an unchanged value
   // makes no access.
   triggers.write(0x000000A4u, 2, false, status, 0);
   EXPECT_TRUE(window.log.empty());
   triggers.write(0x000000CCu, 2, false, status, 0);  // flag field
   // The strobe is added to the kept 0xFFDF for this one word, 0xFFFF, and is gone from the soft
   // copy when get asks for it.
   triggers.write(0x280000A0u, 1, false, status, 0);  // the strobe at bit 5, sent once
   EXPECT_EQ(window.writes(), (std::vector<Access>{W(16, 0xCC, 1), W(16, 0xA0, 0xFFFF)}));
   triggers.get(0x280000A0u, value, status, 0);
   EXPECT_EQ(value, 0u);
   window.clearLog();

   // Output-select lines: the typed writers keep the bits the field does not cover.
   triggers.set(0x800000A9u, 0x80, status, 0);
   // Index 1 is the register at 0xA9. The value is cut to seven bits, 0x55, and joined with the
   // kept 0x80, giving 0xD5.
   triggers.ZEBL_OutputSelectRegister_t[1].writeZEBL_i_Output_Select(
       static_cast<nTriggers::Trig_ZEBL_i_Output_Select_t>(0x155), status, false);
   triggers.set(0x80000088u, 0x70, status, 0);
   // The field is four bits wide, so 5 replaces the low digit of 0x70 and 0x75 goes out.
   triggers.write(0x00000088u, 5, false, status, 0);
   triggers.set(0x8000008Au, 0x80, status, 0);
   triggers.write(0x3800008Au, 2, false, status, 0);  // bit 0 of 2: clears bit 7
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(8, 0xA9, 0xD5), W(8, 0x88, 0x75), W(8, 0x8A, 0x00)}));

   window.poke(0xE0, 16, 0x0004);
   // Bit 30 in the ID picks KPL_DI_Register, and the rest selects its bit 2, which is set in 4.
   triggers.read(0x500000E0u, value, status, 0);
   EXPECT_EQ(value, 1u);
   EXPECT_EQ(window.reads(), std::vector<Access>{R(16, 0xE0, 4)});
   triggers.set(0x800000E0u, 0x5555, status, 0);  // the output word at the same address
   triggers.get(0x800000E0u, value, status, 0);
   EXPECT_EQ(value, 0x5555u);
   // Setting the output word left this soft copy at the 4 read earlier, so the two registers at
   // 0xE0 share an address but no state.
   EXPECT_EQ(triggers.KPL_DI_Register.getRegister(), 4u);

   arm::FieldType types[16];
   uint64_t masks[16];
   uint32_t count = 16;
   // A field ID works here too and yields the formats of its whole register. count goes in as the
   // capacity of the arrays and comes back as the number of fields.
   triggers.getRegisterFormat(0x38000088u, count, types, masks, status);
   ASSERT_EQ(count, 2u);
   EXPECT_EQ(types[0], arm::fieldType_u8);
   EXPECT_EQ(masks[0], 0x0Fu);
   EXPECT_EQ(types[1], arm::fieldType_bool);
   EXPECT_EQ(masks[1], 0x80u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BridgeMapTest, StreamCircuitDirectRegistersAndThePeerPair)
{
   typedef tStreamCircuitRegMapWithOffset<0u> tStream;
   FakeMemoryWindow window{tStream::kWindowMappedSize};
   tStream stream{&window};
   tStatus status;
   uint64_t value = 0;

   // These registers merge nothing from earlier writes: 0x300000100 is cut to 32 bits, and the
   // field write after it sends 2 without the 0x100.
   stream.write(0x80000800u, 0x300000100ull, false, status, 0);
   stream.write(0x20000800u, 3, false, status, 0);
   stream.write(0x04000808u, 0x1FF, false, status, 0);
   stream.write(0x00000810u, 0x1FFFFFFFFull, false, status, 0);
   EXPECT_EQ(window.writes(),
             (std::vector<Access>{W(32, 0x800, 0x100), W(32, 0x800, 2), W(32, 0x808, 0xFF00),
                                  W(32, 0x810, 0xFFFFFFFF)}));
   window.clearLog();

   window.poke(0x808, 32, 0x00123456u);
   // Bits 8-15 of 0x00123456, shifted down.
   stream.read(0x04000808u, value, status, 0);
   EXPECT_EQ(value, 0x34u);
   tStatus direct;
   // get is refused because this register has no soft copy to answer from; the same field is
   // available through read.
   stream.get(0x04000808u, value, direct, 0);
   EXPECT_EQ(direct.getCode(), -52005);
   tStatus writeOnly;
   // A write-only and a read-only register share address 0x810, and bit 30 tells them apart.
   stream.read(0x80000810u, value, writeOnly, 0);
   EXPECT_EQ(writeOnly.getCode(), -52005);
   window.poke(0x810, 32, 0x77u);
   stream.read(0xC0000810u, value, status, 0);
   EXPECT_EQ(value, 0x77u);

   // Two soft copies over one bus word at 0x904.
   window.clearLog();
   // write matches the full ID and reaches the field at bit 12, whose record is separate from
   // StreamPeerLocalAddress[0]; that one stays 0 although the same bus word was written.
   stream.write(0x0C000904u, 0x155, false, status, 0);
   EXPECT_EQ(window.writes(), std::vector<Access>{W(32, 0x904, 0x155000u)});
   EXPECT_EQ(stream.StreamPeerLocalAddress[0].getRegister(), 0u);
   stream.set(0x80000904u, 0xA0000001u, status, 0);
   window.clearLog();
   // flush goes by offset and bit 30, so a field ID of the other record still ends up here and
   // sends 0xA0000001, not the 0x155000 written through the same ID.
   stream.flush(0x0C000904u, false, status, 0);  // the local-address record
   EXPECT_EQ(window.writes(), std::vector<Access>{W(32, 0x904, 0xA0000001u)});
   window.poke(0x904, 32, 0xFFFFFFFFu);
   // This loads the local-address soft copy alone. The field's own record still holds 0x155 from
   // the write, which the get confirms.
   stream.refresh(0x80000904u, status, 0);
   stream.get(0x0C000904u, value, status, 0);
   EXPECT_EQ(value, 0x155u);
   arm::FieldType types[4];
   uint64_t masks[4];
   uint32_t count = 4;
   // The format query uses the same reduced lookup as flush, so it describes the local-address
   // record.
   stream.getRegisterFormat(0x0C000904u, count, types, masks, status);
   EXPECT_EQ(count, 2u);
   EXPECT_EQ(masks[1], 0xF0000000u);

   // The two predicates the stream-circuit controller polls.
   window.clearLog();
   // With an error in the status both predicates report true without touching the bus, so a loop
   // that waits for true ends instead of spinning on a failed device.
   tStatus failed;
   failed.setCode(-52007, "qv5917_driver", "x", 1);
   EXPECT_TRUE(stream.StreamControlStatusReg.readDataTransferEnable(failed));
   EXPECT_TRUE(stream.StreamControlStatusReg.readStreamCircuitResetComplete(failed));
   EXPECT_TRUE(window.log.empty());
   // Bit 8 decides the first predicate and bit 10 the second. The later poke shows up at once
   // because the predicates read the hardware again.
   window.poke(0x800, 32, 0x100);
   EXPECT_TRUE(stream.StreamControlStatusReg.readDataTransferEnable(status));
   EXPECT_FALSE(stream.StreamControlStatusReg.readStreamCircuitResetComplete(status));
   window.poke(0x800, 32, 0x400);
   EXPECT_FALSE(stream.StreamControlStatusReg.readDataTransferEnable(status));
   EXPECT_TRUE(stream.StreamControlStatusReg.readStreamCircuitResetComplete(status));
   EXPECT_EQ(status.getCode(), 0);
}

}  // namespace
