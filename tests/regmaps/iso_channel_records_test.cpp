// The isolated-channel map's records and register types: placement in the window, members and
// look-ups by word offset, the typed field writers and readers, and the whole-map operations
// with their shared words, cleared-after-write masks and dirty marking.

#include <gtest/gtest.h>

#include <vector>

#include "IsoChannelFixture.h"
#include "IsoChannelWords.h"

using nQVBRALS100::tStatus;
using namespace qv5917_regmaps::nQuelvarIsoChannelRegmap;

namespace regmaps_test
{
namespace
{

// Exercises the map through its named records, their typed writers and readers, and the whole-map
// calls, and compares the port's log with the expected accesses. Each record keeps its own soft
// copy and dirty flag, even where two records share a word, and gets its address from the map's
// base and window start. Setters change only the soft copy, writers also flush it at once, and
// readers refresh before they answer. Placement tests build further maps over the same port, so
// the log is cleared before the writes of such a map are counted.
class IsoChannelRecordTest : public IsoChannelTest
{
protected:
   // Word offsets of the records inside the window.
   std::vector<uint32_t> inWindow(const tMap& m)
   {
      // Record i and description i belong to the same register. The result follows declaration
      // order, not offset order, and lists a shared word once per register, so its size counts
      // registers rather than words.
      std::vector<uint32_t> out;
      const arm::MapDescription& d = m.getDescription();
      for (uint16_t i = 0; i < d.registerCount; ++i)
      {
         if (m.getRecord(i).isInWindow())
         {
            out.push_back(d.registers[i].offset);
         }
      }
      return out;
   }
};

// Placement: address = base - window start + offset (mod 2^32); in window when start <= offset
// and offset - start < size.
struct WindowCase
{
   const char* what;
   uint32_t base, start, size;
   // 0 means the number is not checked; emptiness is tested through lastInside instead.
   size_t inside;
   // A lastInside of 0 stands for an empty window, so a window that holds only word 0 cannot be
   // described here.
   uint32_t firstInside, lastInside;
   // Worked out even when word 0 lies outside the window.
   uint32_t addressOfWord0;
};

TEST_F(IsoChannelRecordTest, PlacementInTheWindow)
{
   // Traced with the rule above: start 0x10 puts word 0 at 0x1000 - 0x10 = 0xFF0, and base 0x8
   // wraps it to 0xFFFFFFF8. The size 0x200 ends that window before 0x210. Start 0x5C0 is one past
   // the last word, 0x5BF, so nothing is inside.
   const WindowCase cases[] = {
       {"the board's window", 0x1000, 0, 0x800, 315, 0x000, 0x5BF, 0x1000},
       // 0x010-0x20F inside; the last register there is the timer at 0x206.
       {"start 0x10, 0x200 words", 0x1000, 0x10, 0x200, 0, 0x010, 0x206, 0xFF0},
       {"a base below the start wraps", 0x8, 0x10, 0x200, 0, 0x010, 0x206, 0xFFFFFFF8},
       {"size 0", 0x1000, 0, 0, 0, 0, 0, 0x1000},
       {"start above the block", 0x1000, 0x5C0, 0x1000, 0, 0, 0, 0xA40},
       {"a window ending inside the block (a member clamped to 0x100 words)", 0x1000, 0, 0x100,
        0, 0x000, 0x0A4, 0x1000},
   };
   for (const WindowCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      tMap m{&port, c.base, c.start, c.size};
      const std::vector<uint32_t> inside = inWindow(m);
      if (c.inside != 0)
      {
         EXPECT_EQ(inside.size(), c.inside);
      }
      if (c.lastInside == 0)
      {
         EXPECT_TRUE(inside.empty());
      }
      else
      {
         // Fatal, because min_element and max_element on an empty vector return its end, which
         // must not be dereferenced.
         ASSERT_FALSE(inside.empty());
         EXPECT_EQ(*std::min_element(inside.begin(), inside.end()), c.firstInside);
         EXPECT_EQ(*std::max_element(inside.begin(), inside.end()), c.lastInside);
      }
      EXPECT_EQ(m.TransferToStagingReg.getAddress(), c.addressOfWord0);
      EXPECT_EQ(m.TransferToLiveReg.getAddress(), c.addressOfWord0 + 1);
      EXPECT_EQ(m.SoftwareGeneralUseRegType_0x5BF.getAddress(), c.addressOfWord0 + 0x5BF);
   }

   // Outside the window: a refresh always fails, a flush only when it has something to write,
   // a writer keeps the new word dirty; every later flush and refresh fails the same way.
   tMap narrow{&port, 0x1000, 0x10, 0x200};
   tStatus clean;
   narrow.TransferToStagingReg.flush(clean, false);
   EXPECT_EQ(clean.getCode(), 0);
   tStatus writer;
   // Leaves a pending word in a register outside the window. The write to 0x081 on the next line
   // still succeeds, so one unreachable dirty register does not affect another.
   narrow.TransferToStagingReg.setRegister(0x10);
   narrow.DacClampRegT_0x081.writePositiveDacClamp(5, writer, false);
   EXPECT_EQ(writer.getCode(), 0);
   narrow.SoftwareGeneralUseRegType_0x580.writeRegister(3, writer, false);
   EXPECT_EQ(writer.getCode(), kOutside);
   EXPECT_TRUE(narrow.SoftwareGeneralUseRegType_0x580.isDirty());
   tStatus flush, refresh, read;
   // The word 3 is still pending from the failed writer, so even an unforced flush has something
   // to send and fails again.
   narrow.flush(0x80D566D2, false, flush, 0);
   narrow.MuStatusRegType_0x300.refresh(refresh);
   EXPECT_EQ(flush.getCode(), kOutside);
   EXPECT_EQ(refresh.getCode(), kOutside);
   // A reader still returns the soft copy when its refresh fails, here the initial 0.
   const uint32_t held = narrow.MuStatusRegType_0x300.readRegister(read);
   EXPECT_EQ(read.getCode(), kOutside);
   EXPECT_EQ(held, 0u);

   // One register outside: a forced whole-map flush writes the other 238.
   port.clearLog();
   // Start 1 excludes word 0 alone, since 1 + 0x800 lies well past the last word 0x5BF. The flush
   // reports the failure but carries on with the registers that are inside.
   tMap oneOut{&port, 0x1000, 1, 0x800};
   tStatus status;
   oneOut.flushRegMap(true, status);
   EXPECT_EQ(port.writes().size(), 238u);
   EXPECT_EQ(status.getCode(), kOutside);
}

TEST_F(IsoChannelRecordTest, ReinitializeAndSharedWords)
{
   tStatus status;
   // Puts the map in a state worth resetting: a fetched word, every register dirty and a set
   // value. The marking has to follow the refresh, which would clear the flags again.
   port.registers[0x1011] = 0xFFFF;
   map.refreshRegMap(status);
   map.markDirtyRegMap();
   map.InterruptControlReg.setRegister(3);
   map.reinitialize();
   const arm::MapDescription& d = map.getDescription();
   for (uint16_t i = 0; i < d.registerCount; ++i)
   {
      EXPECT_FALSE(map.getRecord(i).isDirty()) << i;
      EXPECT_EQ(map.getRecord(i).getAddress(), 0x1000u + d.registers[i].offset);
   }
   EXPECT_EQ(map.SequencerStatusReg.getRegister(), 0u);
   // Reinitializing resets soft copies and flags but keeps the base and the window.
   EXPECT_EQ(map.getBase(), 0x1000u);
   EXPECT_EQ(map.getWindowSize(), 0x800u);

   // The two registers of word 0x20 share the address, not the soft copy.
   map.InterruptControlReg.setRegister(3);
   EXPECT_EQ(map.InterruptControlReg.getAddress(), map.InterruptStatusReg.getAddress());
   EXPECT_EQ(map.InterruptStatusReg.getRegister(), 0u);
   EXPECT_FALSE(map.InterruptStatusReg.isDirty());
   EXPECT_STREQ(map.getVersion(), "4.6.0f106");
   EXPECT_STREQ(map.getOldestCompatibleVersion(), "4.6.0f106");
}

// Members of repeated types carry their word offset; both instance indexes stay apart.
TEST_F(IsoChannelRecordTest, MembersAndLookUpsByWordOffset)
{
   // Ties the named member, the look-up by offset and the declaration position together. The
   // positions do not follow the offsets: word 0x180 is declared at 109 and word 0x0A0 at 187.
   struct Member
   {
      const arm::RegisterRecord* record;
      const arm::RegisterRecord* lookedUp;
      uint16_t declared;  // position in the declaration order
   } members[] = {
       {&map.OccurrenceMuxConfigRegType_0x0A0, map.OccurrenceMuxConfigRegTypeAt(0x0A0), 187},
       {&map.OccurrenceMuxStatusRegType_0x0A4, map.OccurrenceMuxStatusRegTypeAt(0x0A4), 196},
       {&map.OccurrenceMuxConfigRegType_0x180, map.OccurrenceMuxConfigRegTypeAt(0x180), 109},
       {&map.OccurrenceMuxConfigRegType_0x18C, map.OccurrenceMuxConfigRegTypeAt(0x18C), 201},
       {&map.OccurrenceMuxStatusRegType_0x198, map.OccurrenceMuxStatusRegTypeAt(0x198), 135},
       {&map.TimerRegType_0x206, map.TimerRegTypeAt(0x206), 139},
       {&map.TimerRegType_0x202, map.TimerRegTypeAt(0x202), 207},
       {&map.IsoTxCreditControlRegT_0x045, map.IsoTxCreditControlRegTAt(0x045), 23},
       {&map.SoftwareGeneralUseRegType_0x5BF, map.SoftwareGeneralUseRegTypeAt(0x5BF), 314},
   };
   for (const Member& m : members)
   {
      EXPECT_EQ(m.record, m.lookedUp);
      EXPECT_EQ(m.record->getRecordIndex(), m.declared);
   }
   // A look-up returns null when no register of that type sits at the offset, so callers must
   // check before use.
   EXPECT_EQ(map.OccurrenceMuxConfigRegTypeAt(0x185), nullptr);
   EXPECT_EQ(map.TimerRegTypeAt(0x204), nullptr);
}

TEST_F(IsoChannelRecordTest, FieldWritersFlushAtOnce)
{
   tStatus status;
   // Both strobes are dropped after each write. The stop strobe therefore goes out alone as
   // 0x20000, not 0x30000, and the second start counts as a change and is sent without force.
   auto& credit = map.IsoTxCreditControlRegT_0x043;
   credit.writeStartStreamStb(true, status, false).writeStopStreamStb(true, status, false);
   credit.writeStartStreamStb(true, status, false);
   EXPECT_EQ(credit.getRegister(), 0u);

   auto& clamp = map.DacClampRegT_0x081;
   // The repeated value is sent only when forced, so the log shows 0x1234 twice for three calls.
   // The positive clamp then keeps 14 bits of 0xFFFF: 0x3FFF at bit 14 beside 0x1234 gives
   // 0x0FFFD234.
   clamp.writeNegativeDacClamp(0x1234, status, false);
   clamp.writeNegativeDacClamp(0x1234, status, false);  // unchanged, not forced
   clamp.writeNegativeDacClamp(0x1234, status, true);
   clamp.writePositiveDacClamp(0xFFFF, status, false);  // 14 bits kept, the lower field too

   auto& address = map.SequencerDataRamAddressRegType_0x017;
   address.writeSequencerDataRamAddress(0xFFFF, status, false);

   auto& limit = map.SaturatingCounterLimitRegType_0x552;
   // Only bit 0 of the enum value is stored, so 2 leaves the word at 0 and needs force to be
   // written. The next value, 3, sets bit 31 and is a change in itself.
   limit.writeSaturatingCounterLimitType(static_cast<SaturatingCounterLimitTypeEnum>(2), status,
                                         true);
   limit.writeSaturatingCounterLimitType(static_cast<SaturatingCounterLimitTypeEnum>(3), status,
                                         false);

   // The counter configuration is cleared whole after each write: the second count goes out
   // with a down count of 0.
   auto& counter = map.SaturatingCounterConfigRegType_0x551;
   counter.writeSaturatingCounterDownCnt(5, status, false);
   counter.writeSaturatingCounterUpCnt(7, status, false);

   // This word is also cleared whole after each write, so position 9 at bit 16 and action 2 at bit
   // 28 go out as two separate words and every getter then returns 0.
   auto& mux = map.OccurrenceMuxConfigRegType_0x180;
   mux.writeOccurrenceMuxPosition(9, status, false)
       .writeOccurrenceMuxAction(kOccurrenceMuxDisableInput, status, false);
   EXPECT_EQ(mux.getOccurrenceMuxPosition(), 0u);
   EXPECT_EQ(mux.getOccurrenceMuxAction(), 0u);
   EXPECT_EQ(mux.getOccurrenceMuxMaskIndex(), 0u);

   map.IsoChannelConfigReg.writeEnableIsoChannelErrorManagerStb(true, status, false);
   map.LiveMonitorControlRegType_0x304.writeLiveMonitorPauseStb(true, status, false);
   map.MuCtrlRegType_0x302.writeClearMeasureUnitOverflowStb(true, status, false);
   EXPECT_EQ(status.getCode(), 0);
   // The log is compared in order and in full, so an extra, missing or merged write fails the
   // test.
   EXPECT_EQ(port.writes(), (std::vector<Access>{
                                W(32, 0x1043, 0x10000),
                                W(32, 0x1043, 0x20000),
                                W(32, 0x1043, 0x10000),
                                W(32, 0x1081, 0x1234),
                                W(32, 0x1081, 0x1234),
                                W(32, 0x1081, 0x0FFFD234),
                                W(32, 0x1017, 0x7FFF),
                                W(32, 0x1552, 0),
                                W(32, 0x1552, 0x80000000),
                                W(32, 0x1551, 5),
                                W(32, 0x1551, 7u << 16),
                                W(32, 0x1180, 9u << 16),
                                W(32, 0x1180, 2u << 28),
                                W(32, 0x1200, 1),
                                W(32, 0x1304, 2),
                                W(32, 0x1302, 0x10),
                            }));
   EXPECT_EQ(counter.getRegister(), 0u);

   // An incoming error: the writer returns its register and changes nothing.
   tStatus error = failed();
   EXPECT_EQ(&clamp.writeNegativeDacClamp(1, error, true), &clamp);
   EXPECT_EQ(clamp.getRegister(), 0x0FFFD234u);
}

TEST_F(IsoChannelRecordTest, ReadersRefreshFirst)
{
   // Word 0x042 is left unset on the port, so its reader returns false but still counts as one of
   // the five reads.
   port.registers[0x1011] = 1u << 19;
   port.registers[0x1044] = 1u << 17;
   port.registers[0x1301] = 0xABCD0001;
   port.registers[0x1305] = 0x5;
   tStatus status;
   EXPECT_TRUE(map.SequencerStatusReg.readRunning(status));
   EXPECT_TRUE(map.IsoTxCreditStatusRegT_0x044.readStreamStopped(status));
   EXPECT_FALSE(map.IsoTxCreditStatusRegT_0x042.readStreamStopped(status));
   EXPECT_EQ(map.MuStatusRegType_0x301.readRegister(status), 0xABCD0001u);
   EXPECT_EQ(map.LiveMonitorStatusRegType_0x305.readRegister(status), 0x5u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(port.reads().size(), 5u);

   // With an error on entry the soft copy answers; a failed read keeps it.
   port.registers[0x1011] = 0;
   tStatus error = failed();
   EXPECT_TRUE(map.SequencerStatusReg.readRunning(error));
   port.failRead[0x1011] = kNoResponse;
   tStatus timeout;
   EXPECT_TRUE(map.SequencerStatusReg.readRunning(timeout));
   EXPECT_EQ(timeout.getCode(), kNoResponse);
   EXPECT_EQ(port.reads().size(), 6u);
}

// Behaviour kept as the map is specified.
TEST_F(IsoChannelRecordTest, WholeMapFlushWritesSharedWordsTwiceTheLaterDeclaredLast)
{
   tStatus status;
   // Two pairs of registers share the words 0x0A0 and 0x309. Each gets a different value so that
   // the log shows which register wrote first.
   map.OccurrenceMuxConfigRegType_0x0A0.setOccurrenceMuxPosition(0x11);
   map.OccurrenceMuxStatusRegType_0x0A0.setOccurrenceMuxPosition(0x22);
   map.SampleMetadataMappingReg.setRegister(0x5);
   map.MeasureUnitStreamSelectReg.setRegister(0x6);
   map.flushRegMap(true, status);
   // Addresses in the order the flush must visit them, with a shared word listed once for each
   // register on it.
   const std::vector<uint32_t> expected = expandWords(isoChannelFlushWords(), kBase);
   // Fatal, because the loop indexes the log by the length of the expected list.
   ASSERT_EQ(port.writes().size(), expected.size());
   std::vector<uint32_t> at0A0, at309;
   for (size_t i = 0; i < expected.size(); ++i)
   {
      EXPECT_EQ(port.writes()[i].offset, expected[i]) << i;
      if (expected[i] == 0x10A0)
      {
         at0A0.push_back(static_cast<uint32_t>(port.writes()[i].value));
      }
      if (expected[i] == 0x1309)
      {
         at309.push_back(static_cast<uint32_t>(port.writes()[i].value));
      }
   }
   // 0x11 and 0x22 at bit 16 give these words. Both writes go to one address, so the later one is
   // what the port holds at the end.
   EXPECT_EQ(at0A0, (std::vector<uint32_t>{0x110000, 0x220000}));  // the status lands last
   EXPECT_EQ(at309, (std::vector<uint32_t>{0x5, 0x6}));
   EXPECT_EQ(port.registers[0x10A0], 0x220000u);
}

TEST_F(IsoChannelRecordTest, AWriteOfZeroAfterAClearedWriteIsNothing)
{
   tStatus status;
   // The timer is cleared whole after the write, so the soft copy is 0 although the port last
   // received 0x100. Only a forced write can then send a 0.
   map.TimerRegType_0x206.writeRegister(0x100, status, false);
   map.TimerRegType_0x206.writeRegister(0, status, false);  // the soft copy is 0 already
   // A register never written starts at 0 as well, so an unforced 0 is dropped in the same way.
   map.ChannelEventLatchClearReg.writeRegister(0, status, false);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x1206, 0x100)});
   map.TimerRegType_0x206.writeRegister(0, status, true);
   EXPECT_EQ(port.writes().size(), 2u);
}

TEST_F(IsoChannelRecordTest, MarkDirtyIncludesReadOnlyRegistersAndRefreshDiscardsChanges)
{
   tStatus status;
   map.markDirtyRegMap();
   EXPECT_TRUE(map.SequencerStatusReg.isDirty());
   // The flush visits the 239 writable registers only, so the flags of the read-only ones stay set
   // until a refresh clears them.
   map.flushRegMap(false, status);
   EXPECT_EQ(port.writes().size(), 239u);
   EXPECT_TRUE(map.SequencerStatusReg.isDirty()) << "until it is refreshed";

   // A pending change of a read-write register is replaced by the hardware's word.
   port.registers[0x1120] = 0x77;
   // Set after the flush so that the change is still pending when the refresh runs. The refresh
   // overwrites 0x12 with 0x77 and clears the flag, so a pending change has to be flushed first to
   // survive.
   map.ChargeBalanceOffsetRegT_0x120.setChargeBalanceOffset(0x12);
   map.refreshRegMap(status);
   EXPECT_EQ(map.ChargeBalanceOffsetRegT_0x120.getRegister(), 0x77u);
   EXPECT_FALSE(map.ChargeBalanceOffsetRegT_0x120.isDirty());
   EXPECT_FALSE(map.SequencerStatusReg.isDirty());
   EXPECT_EQ(port.reads().size(), 198u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(IsoChannelRecordTest, WholeMapOperationsGoOnAfterErrorsAndKeepTheFirst)
{
   // Two reads fail with different codes, so the status shows which is kept: the earlier,
   // kNoResponse, which also replaces the incoming warning. All 198 reads are still attempted.
   port.failRead[0x1012] = kNoResponse;
   port.failRead[0x1580] = kMailboxTimeout;
   tStatus warning = warned();
   map.refreshRegMap(warning);
   EXPECT_EQ(warning.getCode(), kNoResponse);
   EXPECT_EQ(port.reads().size(), 198u);

   // Nothing is dirty, even after the two failed reads, so the unforced flush sends nothing and
   // the warning comes back unchanged.
   tStatus kept = warned();
   map.flushRegMap(false, kept);
   EXPECT_EQ(kept.getCode(), kWarning);
   // An error on entry stops both whole-map calls before their first access, forced or not: the
   // log has no writes and still 198 reads.
   tStatus error = failed();
   map.flushRegMap(true, error);
   map.refreshRegMap(error);
   EXPECT_TRUE(port.writes().empty());
   EXPECT_EQ(port.reads().size(), 198u);
}

}  // namespace
}  // namespace regmaps_test
