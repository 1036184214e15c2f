// Edge cases of the register-map contract, each shown once on a map that has the feature.

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;

namespace
{

// With the offset argument at 0, a register's hardware address equals the low 24 bits of its ID,
// so ID 0x80000644 appears in the access log as offset 0x644.
typedef wexeltools::tSwitchedWexelBimRegMapWithOffset<0u> tBim;
typedef wexeltools::tWEXELConfigPortSPIWithOffset<0u> tSpi;
typedef wexeltools::tIsolationPortRegMapWithOffset<0u> tIsolation;

// Value initialisation clears the whole record first, so the component, file and line compared
// later come from the failing call. The code defaults to 0 because an error code already in the
// status would make the map operation do nothing.
nQVBRALS100_tStatusDebug makeDebug(int64_t code = 0)
{
   nQVBRALS100_tStatusDebug record{};
   record.structSize = 216;
   record.code = code;
   return record;
}

// The cast copies nothing: the map operation reports through the returned reference straight into
// the record, which must therefore outlive the call.
tStatus& asStatus(nQVBRALS100_tStatusDebug& record)
{
   return *reinterpret_cast<tStatus*>(&record);
}

// GoogleTest builds a new fixture object for each test, so soft copies, dirty flags and access
// logs never carry over from one test to the next.
class ContractEdgeCaseTest : public qvtest::KernelHeapTest
{
protected:
   FakeMemoryWindow bimWindow{tBim::kWindowMappedSize};
   // The window is declared before the map that takes its address; members are constructed in
   // declaration order and destroyed in reverse, so the pointer stays valid for the map's whole
   // life.
   tBim bim{&bimWindow};
   FakeFrontEnd port;
   // The base 0x100 is added to each register's offset, so EventReg at 0x14 is reached at 0x114.
   // The last two arguments are the start and size of the window, here wide enough for the map's
   // own registers.
   regmaps_test::tBoardStyleTestMap board{&port, 0x100, 0, 0xFFFFFFFFu};
};

TEST_F(ContractEdgeCaseTest, SetOfTheSameValueStaysCleanAndFlushWritesNothing)
{
   tStatus status;
   // The ID holds the field's first bit, reversed, in its upper part and the register in its lower
   // 24 bits: 0x02 is bit 16, 0x644 the register. A set marks the register dirty only when the
   // stored bits change.
   bim.set(0x02000644u, 0, status, 0);  // bit 16 of the read flow control, already 0
   EXPECT_FALSE(bim.ReadFlowControlReg.isDirty());
   // An unforced flush skips a clean register, so no write may show up in the log.
   bim.flush(0x80000644u, false, status, 0);
   EXPECT_TRUE(bimWindow.log.empty());

   bim.set(0x00000644u, 0x123, status, 0);
   EXPECT_TRUE(bim.ReadFlowControlReg.isDirty());
   // An equal value must not clear the flag either, or the flush below would drop the pending
   // 0x123.
   bim.set(0x00000644u, 0x123, status, 0);  // unchanged: still dirty, nothing else
   bim.flush(0x80000644u, false, status, 0);
   EXPECT_EQ(bimWindow.writes(), std::vector<Access>{W(32, 0x644, 0x123)});
   EXPECT_FALSE(bim.ReadFlowControlReg.isDirty());
   EXPECT_EQ(status.getCode(), 0);
}

// Sets and gets work on the soft copy, so the cutting of values can be checked without any
// register access.
TEST_F(ContractEdgeCaseTest, OneBitRulesAndValuesCutToTheFieldWidth)
{
   FakeMemoryWindow window{tSpi::kWindowMappedSize};
   tSpi spi{&window};
   tStatus status;
   uint64_t value = 0;
   struct Case
   {
      uint32_t id;
      uint64_t value;
      uint64_t stored;
   } cases[] = {
       {0x1C000000u, 2, 0},               // bit 14 of the bus settings: plain, takes bit 0
       {0x1C000004u, 2, 1},               // bit 14 of the read mode: flag, any non-zero value
       {0x1C000004u, 0x100000000ull, 1},  // only upper bits set: still non-zero
       {0x00000000u, 0x1FF, 0xFF},        // 8-bit field keeps its low 8 bits
       {0x06000004u, 0xFFFF, 0x7F},       // 7-bit field
   };
   for (const Case& c : cases)
   {
      // The cases run in order on one map. A plain one-bit field masks the value, so 2 & 1 stores
      // 0, while a flag tests it against zero, so 2 stores 1. Wider fields are masked: 0x1FF
      // becomes 0xFF and 0xFFFF becomes 0x7F.
      spi.set(c.id, c.value, status, 0);
      spi.get(c.id, value, status, 0);
      EXPECT_EQ(value, c.stored) << std::hex << c.id;
   }
   EXPECT_EQ(status.getCode(), 0);
   // The register ID takes the low 32 bits; bits 24-29 of it are ignored.
   spi.set(0x3F000008u | 0x80000000u, 0x1DEADBEEFull, status, 0);
   // Reading back through the plain ID shows that both forms name one register. Bit 32 of
   // 0x1DEADBEEF is lost on the way in, which leaves 0xDEADBEEF.
   spi.get(0x80000008u, value, status, 0);
   EXPECT_EQ(value, 0xDEADBEEFu);
   EXPECT_TRUE(window.log.empty());
}

// A write by ID first stores the value in the soft copy, then goes to the hardware if it is forced
// or the register is dirty.
TEST_F(ContractEdgeCaseTest, WriteWithAndWithoutForce)
{
   tStatus status;
   bim.write(0x8000068Cu, 0, false, status, 0);  // unchanged, clean: nothing
   EXPECT_TRUE(bimWindow.log.empty());
   bim.write(0x8000068Cu, 0, true, status, 0);  // forced: written once
   EXPECT_EQ(bimWindow.writes(), std::vector<Access>{W(32, 0x68C, 0)});
   // Emptying the log lets the next comparison list one write instead of both.
   bimWindow.clearLog();
   // This leaves 7 pending without an access. The write that follows brings no new value, so the
   // dirty flag alone decides that it must reach the hardware.
   bim.set(0x8000068Cu, 7, status, 0);
   bim.write(0x8000068Cu, 7, false, status, 0);  // unchanged but dirty: written
   EXPECT_EQ(bimWindow.writes(), std::vector<Access>{W(32, 0x68C, 7)});
   EXPECT_FALSE(bim.ConfigDataReg.isDirty());
   EXPECT_EQ(status.getCode(), 0);
}

// Strobe bits are sent once and then removed from the soft copy, so a later write of the same
// register does not trigger them again.
TEST_F(ContractEdgeCaseTest, KeepMaskClearsStrobesAfterEverySuccessfulWrite)
{
   tStatus status;
   bim.write(0x80000688u, 0x24000207u, false, status, 0);
   EXPECT_EQ(bimWindow.writes(), std::vector<Access>{W(32, 0x688, 0x24000207u)});
   // The hardware received 0x24000207, but bits 0 and 1 are strobes: clearing them leaves
   // 0x24000204.
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 0x24000204u);
   // Clearing the strobes must not count as a change, or the next unforced flush would send a
   // second write.
   EXPECT_FALSE(bim.ConfigControlReg.isDirty());
   // The same command again changes the soft copy again and reaches the hardware again.
   bim.write(0x80000688u, 0x24000207u, false, status, 0);
   // The stored 0x24000204 differs from the requested 0x24000207, so the repeated command makes
   // the register dirty and is written without force.
   EXPECT_EQ(bimWindow.writes().size(), 2u);

   // On the front-end path a failed write keeps the strobes and the dirty flag.
   port.failWrite[0x100] = -52008;
   board.ControlReg.setGoStb(true);
   board.ControlReg.flush(status, false);
   EXPECT_EQ(status.getCode(), -52008);
   // Had the failed write cleared the strobe, the retry would send 0 and the command would be
   // lost.
   EXPECT_TRUE(board.ControlReg.getGoStb());
   EXPECT_TRUE(board.ControlReg.isDirty());
   port.failWrite.clear();
   // The retry needs a new status, because the first one still holds -52008 and the flush would
   // return without trying.
   tStatus retry;
   board.ControlReg.flush(retry, false);
   EXPECT_EQ(retry.getCode(), 0);
   EXPECT_EQ(board.ControlReg.getRegister(), 0u);
   // The retry sent the kept strobe as 1; the soft copy dropped to 0 only after that write
   // succeeded.
   EXPECT_EQ(port.writes().back(), W(32, 0x100, 1));
}

// Refresh turns a field ID into a register ID by dropping bits 24-29, keeping bit 30 and setting
// bit 31. Whether the result names a register depends on how the map gives IDs to its read-only
// registers.
TEST_F(ContractEdgeCaseTest, RefreshByFieldIdOfAReadOnlyRegister)
{
   port.registers[0x114] = 0x0ABC0000u;  // tEventReg at offset 0x14
   tStatus status;
   // Board maps: the field ID of a read-only register folds onto an ID no register has.
   board.refresh(0x4245D002u, status, 0);
   // Field ID 0x4245D002 folds to 0xC045D002, but the register is listed as 0x8045D002, so the
   // lookup finds nothing.
   EXPECT_EQ(status.getCode(), -52005);
   tStatus again;
   board.refresh(0x8045D002u, again, 0);
   EXPECT_EQ(again.getCode(), 0);
   // The events start at bit 16, so 0x0ABC0000 in the register reads as 0xABC.
   EXPECT_EQ(board.EventReg.getEvents(), 0xABCu);
   // A register that also answers to its ID with bit 30 takes its read-only fields as well.
   port.registers[0x104] = 0x80000003u;
   // 0x403B0C72 folds to 0xC03B0C72, the second ID of this register, so here the refresh is
   // accepted.
   board.refresh(0x403B0C72u, again, 0);
   EXPECT_EQ(board.StatusReg.getRegister(), 0x80000003u);
   uint64_t value = 0;
   board.get(0xC03B0C72u, value, again, 0);
   EXPECT_EQ(value, 0x80000003u);
   EXPECT_EQ(again.getCode(), 0);

   // Address-keyed maps: the field ID of a read-only register names the register.
   bimWindow.poke(0x700, 32, 0xFFFFFFFDu);
   tStatus bimStatus;
   // A read-only register of an address-keyed map carries bit 30 in its own ID, so 0x40000700
   // folds to 0xC0000700 and matches.
   bim.refresh(0x40000700u, bimStatus, 0);
   EXPECT_EQ(bimStatus.getCode(), 0);
   bim.get(0x40000700u, value, bimStatus, 0);
   // The field is three bits wide: 0xFFFFFFFD & 7 is 5.
   EXPECT_EQ(value, 5u);
}

TEST_F(ContractEdgeCaseTest, RegisterFormat)
{
   arm::FieldType types[4] = {};
   uint64_t masks[4] = {};
   tStatus status;
   // On entry the count is the capacity of both arrays; on success it returns the number of fields
   // reported.
   uint32_t count = 4;
   // The ID names the field at bit 4, yet it folds to register 0x8012A4F1 and the query lists all
   // four fields in bit order.
   board.getRegisterFormat(0x0812A4F1u, count, types, masks, status);  // by a field ID
   EXPECT_EQ(status.getCode(), 0);
   // The checks below index up to entry 3, so a wrong count has to end the test here.
   ASSERT_EQ(count, 4u);
   EXPECT_EQ(types[0], arm::fieldType_bool);
   EXPECT_EQ(masks[0], 0x1u);
   EXPECT_EQ(types[1], arm::fieldType_u8);
   EXPECT_EQ(masks[1], 0xEu);
   EXPECT_EQ(types[2], arm::fieldType_u8);
   EXPECT_EQ(masks[2], 0xFF0u);
   EXPECT_EQ(types[3], arm::fieldType_bool);
   EXPECT_EQ(masks[3], 0x1000u);

   count = 3;
   // A marker value: with room for three of the four fields the query fails as a whole, leaving
   // the count and the arrays as they were instead of filling them in part.
   masks[0] = 0x55;
   board.getRegisterFormat(0x8012A4F1u, count, types, masks, status);
   EXPECT_EQ(status.getCode(), -52019);
   EXPECT_EQ(count, 3u);
   EXPECT_EQ(masks[0], 0x55u);

   tStatus missing;
   // Unlike the case of too little room, an unknown ID sets the count to 0.
   count = 4;
   board.getRegisterFormat(0x80123456u, count, types, masks, missing);
   EXPECT_EQ(missing.getCode(), -52002);
   EXPECT_EQ(count, 0u);

   tStatus empty;
   // A capacity of 0 is enough for a register without fields, so this succeeds and is told apart
   // from an unknown ID by the status alone.
   count = 0;
   board.getRegisterFormat(0x80777777u, count, types, masks, empty);  // no fields
   EXPECT_EQ(empty.getCode(), 0);
   EXPECT_EQ(count, 0u);
}

TEST_F(ContractEdgeCaseTest, RegisterOutsideTheWindow)
{
   FakeFrontEnd path;
   // Window of 0x10 bytes from offset 0: 0x10 and 0x14 lie outside.
   regmaps_test::tBoardStyleTestMap small{&path, 0x200, 0, 0x10};
   EXPECT_TRUE(small.ControlReg.isInWindow());
   EXPECT_FALSE(small.ScratchReg.isInWindow());
   // The address is still computed for a register outside the window, 0x200 + 0x10; it is the
   // access that gets refused.
   EXPECT_EQ(small.ScratchReg.getAddress(), 0x210u);

   tStatus status;
   uint64_t value = 0;
   small.read(0x8045D001u, value, status, 0);
   EXPECT_EQ(status.getCode(), -52006);
   // The caller gets a value even though the status reports an error, so the status must be
   // checked before the value is used.
   EXPECT_EQ(value, 0x5Au);  // the soft copy (its reset value)

   tStatus refresh;
   small.refresh(0x8045D001u, refresh, 0);
   EXPECT_EQ(refresh.getCode(), -52006);
   EXPECT_EQ(small.ScratchReg.getRegister(), 0x5Au);

   tStatus write;
   small.write(0x8045D001u, 0x77, true, write, 0);
   EXPECT_EQ(write.getCode(), -52006);
   // The new value is stored before the window check refuses the access, so it stays in the soft
   // copy and the register remains dirty.
   EXPECT_EQ(small.ScratchReg.getRegister(), 0x77u);
   EXPECT_TRUE(small.ScratchReg.isDirty());

   // A clean register outside the window flushes without error unless forced.
   small.reinitialize();
   tStatus clean;
   // The window matters only once a write is due, so a clean register passes; force makes the
   // write due and brings the error.
   small.flush(0x8045D001u, false, clean, 0);
   EXPECT_EQ(clean.getCode(), 0);
   small.flush(0x8045D001u, true, clean, 0);
   EXPECT_EQ(clean.getCode(), -52006);
   EXPECT_TRUE(path.log.empty());

   // The digital-output map reads 0 for a register outside its window.
   FakeMemoryWindow window{tmx9_regmaps::tDO::kWindowMappedSize};
   // This window starts at 0x4, so the register at offset 0 lies in front of it rather than behind
   // its end.
   tmx9_regmaps::tDO narrow{&window, 0, 0x4, 0x10};
   tStatus outside;
   // A non-zero start value shows that the failed read really stores 0 and does not leave the
   // variable alone.
   value = 0x1234;
   narrow.read(0x40000000u, value, outside, 0);
   EXPECT_EQ(outside.getCode(), -52006);
   EXPECT_EQ(value, 0u);
   EXPECT_TRUE(window.log.empty());
}

TEST_F(ContractEdgeCaseTest, WholeMapOperationsVisitEveryRegisterAndKeepTheFirstError)
{
   FakeFrontEnd path;
   regmaps_test::tBoardStyleTestMap map{&path, 0, 0, 0xFFFFFFFFu};
   path.failWrite[0x00] = -1074116992;  // the first register written
   path.failWrite[0x0C] = -1074116991;  // a later one
   // With the registers marked dirty, the unforced flush below has to write them although no value
   // has changed.
   map.markDirtyRegMap();
   tStatus status;
   map.flushRegMap(false, status);
   // The later failure at 0x0C does not replace the first code, and neither failure stops the
   // pass, as the writes after them show.
   EXPECT_EQ(status.getCode(), -1074116992);
   // Own writable registers in order, then the member map (base 0x40).
   EXPECT_EQ(path.writes(), (std::vector<Access>{W(32, 0x00, 0), W(32, 0x08, 0), W(32, 0x0C, 0),
                                                 W(32, 0x10, 0x5A), W(32, 0x40, 0x11)}));
   // Failed and successful registers are told apart afterwards by their dirty flags, so another
   // unforced flush would repeat the failed ones.
   EXPECT_TRUE(map.ControlReg.isDirty());
   EXPECT_FALSE(map.ScratchReg.isDirty());

   path.log.clear();
   path.failRead[0x04] = -52008;
   tStatus refresh;
   map.refreshRegMap(refresh);
   EXPECT_EQ(refresh.getCode(), -52008);
   // The member's second register lies outside its window: -52006, after the others.
   EXPECT_EQ(path.reads().size(), 6u);
   EXPECT_TRUE(map.StatusReg.isDirty());  // its refresh failed
   EXPECT_FALSE(map.EventReg.isDirty());
   EXPECT_FALSE(map.Member.MemberState.isInWindow());

   // A new status brings out the member's own -52006, which the earlier -52008 kept hidden in the
   // pass over the whole map.
   tStatus memberOnly;
   map.Member.refreshRegMap(memberOnly);
   EXPECT_EQ(memberOnly.getCode(), -52006);
}

TEST_F(ContractEdgeCaseTest, AnIncomingErrorChangesNothing)
{
   tStatus setup;
   // A dirty register with a known value shows any stray set, flush or refresh in the checks
   // below.
   bim.set(0x80000698u, 0x11, setup, 0);
   uint64_t value = 0xABCD;
   uint32_t count = 7;
   arm::FieldType types[8];
   uint64_t masks[8];
   // The lambda captures the marker values by reference, so it sees whatever the call did to them.
   // Each call gets a status of its own that already holds an error.
   auto check = [&](const char* what, auto&& call)
   {
      tStatus status;
      status.setCode(-52000, "qv5917_driver", "x", 1);
      call(status);
      EXPECT_EQ(status.getCode(), -52000) << what;
      EXPECT_EQ(value, 0xABCDu) << what;
      EXPECT_EQ(count, 7u) << what;
      EXPECT_TRUE(bimWindow.log.empty()) << what;
      EXPECT_EQ(bim.BimRegister698.getRegister(), 0x11u) << what;
      EXPECT_TRUE(bim.BimRegister698.isDirty()) << what;
   };
   check("get", [&](tStatus& s) { bim.get(0x80000698u, value, s, 0); });
   // The incoming code must survive even for an ID that names nothing, which would otherwise give
   // -52005.
   check("get of nothing", [&](tStatus& s) { bim.get(0x80000001u, value, s, 0); });
   check("set", [&](tStatus& s) { bim.set(0x80000698u, 5, s, 0); });
   check("read", [&](tStatus& s) { bim.read(0x80000698u, value, s, 0); });
   check("write", [&](tStatus& s) { bim.write(0x80000698u, 5, true, s, 0); });
   check("flush", [&](tStatus& s) { bim.flush(0x80000698u, true, s, 0); });
   check("refresh", [&](tStatus& s) { bim.refresh(0x80000698u, s, 0); });
   check("format", [&](tStatus& s) { bim.getRegisterFormat(0x80000698u, count, types, masks, s); });
   // An unknown ID normally sets the count to 0; with an incoming error it has to stay at 7.
   check("format of nothing",
         [&](tStatus& s) { bim.getRegisterFormat(1, count, types, masks, s); });
   check("flushRegMap", [&](tStatus& s) { bim.flushRegMap(true, s); });
   check("refreshRegMap", [&](tStatus& s) { bim.refreshRegMap(s); });
   check("nested readRegister",
         [&](tStatus& s) { EXPECT_EQ(bim.ConfigControlReg.readRegister(s), 0u); });
}

// Warnings are positive codes and errors negative; only errors make an operation return early.
TEST_F(ContractEdgeCaseTest, AWarningDoesNotStopAnOperation)
{
   tStatus status;
   status.setCode(52001, "qv5917_driver", "x", 1);
   bim.write(0x80000698u, 9, false, status, 0);
   EXPECT_EQ(bimWindow.writes(), std::vector<Access>{W(32, 0x698, 9)});
   // Success does not reset the status to 0, so the caller still sees the warning.
   EXPECT_EQ(status.getCode(), 52001);
   uint64_t value = 0;
   bim.get(0x80000001u, value, status, 0);
   EXPECT_EQ(status.getCode(), -52005);  // an error replaces the warning
}

TEST_F(ContractEdgeCaseTest, ErrorsNameTheGeneratedHeaderAndTheLine)
{
   FakeMemoryWindow window{wexeltools::tTriggersWithOffset<0u>::kWindowMappedSize};
   wexeltools::tTriggersWithOffset<0u> triggers{&window};
   // Each row makes one operation fail and gives the line number its error record must carry.
   struct Case
   {
      const char* op;
      uint64_t line;
      std::function<void(tStatus&)> call;
   } cases[] = {
       {"get", 10600,
        [&](tStatus& s)
        {
           uint64_t v;
           triggers.get(0x80000087u, v, s, 0);
        }},
       {"set", 11675, [&](tStatus& s) { triggers.set(0xC00000E0u, 1, s, 0); }},
       {"read", 11748,
        [&](tStatus& s)
        {
           uint64_t v;
           triggers.read(0x800000E0u, v, s, 0);
        }},
       {"write", 12824, [&](tStatus& s) { triggers.write(0x400000E0u, 1, true, s, 0); }},
       {"flush", 13134, [&](tStatus& s) { triggers.flush(0xC00000E0u, true, s, 0); }},
       {"refresh", 13152, [&](tStatus& s) { triggers.refresh(0x800000A0u, s, 0); }},
       {"format", 14419,
        [&](tStatus& s)
        {
           uint32_t n = 4;
           arm::FieldType t[4];
           uint64_t m[4];
           triggers.getRegisterFormat(0x80000087u, n, t, m, s);
        }},
   };
   for (const Case& c : cases)
   {
      // A new record for each case is needed because the error left by one call would make the
      // next do nothing.
      nQVBRALS100_tStatusDebug record = makeDebug();
      c.call(asStatus(record));
      EXPECT_NE(record.code, 0) << c.op;
      // The record keeps the component name cut to its 10-byte field.
      EXPECT_STREQ(record.component, "qv5917_dr") << c.op;
      EXPECT_STREQ(record.file, "dep_mirror/deps/wexelTools/includes/wexelTools/armgen/Triggers")
          << c.op;
      EXPECT_EQ(record.line, c.line) << c.op;
   }
}

TEST_F(ContractEdgeCaseTest, VersionTexts)
{
   std::vector<MapUnderTest> maps = allMaps();
   for (MapUnderTest& m : maps)
   {
      const std::string version = m.map->getVersion();
      EXPECT_EQ(version, m.map->getOldestCompatibleVersion()) << m.name;
      // Among the address-keyed maps these four report a different version text; the board-style
      // maps share a third one, whatever their name.
      const bool newer = m.name == "Triggers" || m.name == "StreamCircuitRegMap" ||
                         m.name == "DO" || m.name == "OutTimer";
      const char* expected = !m.addressKeyed ? "4.6.0f106" : newer ? "200a13081315" : "23.3.0f121";
      EXPECT_EQ(version, expected) << m.name;
   }
}

TEST_F(ContractEdgeCaseTest, ReinitializeRecomputesRecordsAndMemberMapsWhereAsked)
{
   tStatus status;
   // The reset value is 0x5A, so writing 0x99 first lets the test tell a return to the reset value
   // from one to the last value written.
   board.ScratchReg.writeRegister(0x99, status, false);
   board.Member.MemberWord.setRegister(0x22);
   board.reinitialize();
   EXPECT_EQ(board.ScratchReg.getRegister(), 0x5Au);
   EXPECT_FALSE(board.ScratchReg.isDirty());
   EXPECT_EQ(board.Member.MemberWord.getRegister(), 0x11u);  // the member takes part here
   EXPECT_FALSE(board.Member.MemberWord.isDirty());
   // The member's address is worked out again from the board base and its own offset: 0x100 +
   // 0x40.
   EXPECT_EQ(board.Member.MemberWord.getAddress(), 0x140u);
}

}  // namespace
