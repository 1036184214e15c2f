// The isolated-channel map by ID: its stated counts, set and the register format, get and
// write, read, flush and refresh, each as a table of cases over a recording front-end accessor.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "IsoChannelFixture.h"

using nQVBRALS100::tStatus;

namespace regmaps_test
{
namespace
{

// Drives the map through its ID-based calls and checks each result against four things: the status
// code, the record's soft copy, its dirty flag and the accesses the port logged. An ID is resolved
// to a register or a field of it; set changes only the soft copy, write and flush carry it to the
// port, and read and refresh fetch it back. The status is passed in as well as out, so an error
// already in it stops a call while a warning does not. Table loops that depend on a known soft
// copy reinitialize the map first, because the cases share one map and one port.
class IsoChannelIdTest : public IsoChannelTest
{
};

// Counts as the register and field tables state them, taken from the generated tables and from
// what each operation accepts.
TEST_F(IsoChannelIdTest, TheStatedCounts)
{
   // The totals hang together: 122 + 117 + 76 = 315 registers, the flush list holds the read-write
   // and write-only ones (239), and the refresh list the read-write and read-only ones (198).
   const arm::MapDescription& d = map.getDescription();
   std::set<uint32_t> words, typeLines;
   std::set<uint32_t> sharedWords;
   int readWrite = 0, writeOnly = 0, readOnly = 0, cleared = 0;
   for (uint16_t i = 0; i < d.registerCount; ++i)
   {
      // A failed insert means the offset was seen before. 315 registers on 267 words give 48
      // repeats, and 48 distinct shared words, so no word is shared by more than two registers.
      const arm::RegisterDescription& reg = d.registers[i];
      if (!words.insert(reg.offset).second)
      {
         sharedWords.insert(reg.offset);
      }
      typeLines.insert(reg.line);  // one nested type, one line
      readWrite += reg.access == arm::AccessKind::kRW;
      writeOnly += reg.access == arm::AccessKind::kW;
      readOnly += reg.access == arm::AccessKind::kRO;
      // A keep mask with any zero bit means that part of the soft copy is dropped after a
      // successful write.
      cleared += reg.keepMask != 0xFFFFFFFFu;
      // The mask covers bits 24 to 30 only; bit 31, which marks a register ID, is left out of the
      // check.
      EXPECT_EQ(reg.id & 0x7F000000u, 0u) << "register IDs carry neither bit 30 nor a position";
   }
   EXPECT_EQ(d.registerCount, 315);
   EXPECT_EQ(words.size(), 267u);
   EXPECT_EQ(sharedWords.size(), 48u);
   // The set is ordered, so its last element is the highest word offset in use.
   EXPECT_EQ(*words.rbegin(), 0x5BFu);
   EXPECT_EQ(typeLines.size(), 112u);
   EXPECT_EQ(readWrite, 122);
   EXPECT_EQ(writeOnly, 117);
   EXPECT_EQ(readOnly, 76);
   EXPECT_EQ(cleared, 85);
   EXPECT_EQ(d.flushCount, 239);
   EXPECT_EQ(d.refreshCount, 198);

   // Indexed directly by the field type of a width, so that type must stay within 0 to 3 for every
   // field. The four classes add up to the field count: 768 + 267 + 64 + 134 = 1233.
   int byClass[4] = {0, 0, 0, 0};
   int readOnlyFields = 0;
   for (uint16_t i = 0; i < d.fieldCount; ++i)
   {
      ++byClass[arm::RegisterMapEngine::fieldTypeOfWidth(d.fields[i].width)];
      // Bit 30 in a field ID marks a field of a read-only register; the other 1233 - 285 = 948
      // fields are the ones set and write accept.
      readOnlyFields += (d.fields[i].id & 0x40000000u) != 0;
   }
   EXPECT_EQ(d.fieldCount, 1233);
   EXPECT_EQ(byClass[0], 768);
   EXPECT_EQ(byClass[1], 267);
   EXPECT_EQ(byClass[2], 64);
   EXPECT_EQ(byClass[3], 134);
   EXPECT_EQ(readOnlyFields, 285);

   // IDs each operation accepts: get all 1,548, set and write the 239 writable registers and
   // their 948 fields, read the 198 readable registers and their 700 fields.
   int get = 0, set = 0, read = 0, write = 0;
   // Each call gets a fresh status, since an error left by one call would stop the next. Only a
   // refusal counts as not accepted; any other code would still be tallied as accepted.
   auto accepts = [](auto&& call)
   {
      tStatus status;
      call(status);
      return status.getCode() != kRefused;
   };
   // Offers one ID to all four operations. The expected sums are registers plus fields: 315 + 1233
   // = 1548 for get, 239 + 948 = 1187 for set and write, 198 + 700 = 898 for read.
   auto tally = [&](uint32_t id)
   {
      uint64_t value = 0;
      get += accepts([&](tStatus& s) { map.get(id, value, s, 0); });
      set += accepts([&](tStatus& s) { map.set(id, 0, s, 0); });
      read += accepts([&](tStatus& s) { map.read(id, value, s, 0); });
      write += accepts([&](tStatus& s) { map.write(id, 0, false, s, 0); });
   };
   for (uint16_t i = 0; i < d.registerCount; ++i)
   {
      tally(d.registers[i].id);
   }
   for (uint16_t i = 0; i < d.fieldCount; ++i)
   {
      tally(d.fields[i].id);
   }
   EXPECT_EQ(get, 1548);
   EXPECT_EQ(set, 1187);
   EXPECT_EQ(write, 1187);
   EXPECT_EQ(read, 898);
}

// set: the soft copy a value leaves, starting from `before`, or the refusal.
struct SetCase
{
   const char* what;
   uint32_t id;
   uint64_t value;
   // Stored through the register ID before the call under test; 0 skips that step, because a
   // reinitialized map already holds 0.
   uint32_t before;
   int64_t code;
   uint32_t after;  // the register's soft copy
};

TEST_F(IsoChannelIdTest, SetConvertsTheValueByTheField)
{
   // The value is cut to the field's width and shifted into place, leaving the neighbouring bits
   // alone: 0x3FFF at bit 14 is 0x0FFFC000, and with the lower clamp 0x1234 it makes 0x0FFFD234. A
   // flag is set by any nonzero 64-bit value, even one with only bit 32 set, whereas the limit
   // type looks at bit 0 alone, so 2 stores 0 and 3 stores 0x80000000.
   const SetCase cases[] = {
       {"register ID, bits 24-29 ignored", 0xBF0CC26A, 5, 0, 0, 5},
       {"field ID with bits 24-29 naming no field", 0x3F0CC26A, 1, 0, kRefused, 0},
       {"register ID keeps the low 32 bits", 0x800CC26A, 0xFFFFFFFF00000003ull, 0, 0, 3},
       {"15-bit address cut", 0x00037810, 0xFFFF, 0, 0, 0x7FFF},
       {"15-bit address: bit 15 dropped", 0x00037810, 0x8000, 0x7FFF, 0, 0},
       {"upper DAC clamp beside the lower", 0x1C9B30B6, 0x3FFF, 0x1234, 0, 0x0FFFD234},
       {"flag from 2", 0x027D147C, 2, 0, 0, 0x10000},
       {"flag from bit 32", 0x027D147C, 0x100000000ull, 0, 0, 0x10000},
       {"flag cleared by 0", 0x027D147C, 0, 0xFFFFFFFF, 0, 0xFFFEFFFF},
       {"limit type takes bit 0: 2", 0x3E126A13, 2, 0x80000000, 0, 0},
       {"limit type takes bit 0: 3", 0x3E126A13, 3, 0, 0, 0x80000000},
       {"limit type of the second counter", 0x3ECAF6FF, 1, 0, 0, 0x80000000},
       {"read-only register", 0x8001D98C, 1, 0, kRefused, 0},
       {"read-only field", 0x7201D98C, 1, 0, kRefused, 0},
       {"register ID with bit 30", 0xC00CC26A, 1, 0, kRefused, 0},
       {"status of an occurrence mux is settable", 0x0C44171D, 1, 0, 0, 0x1000},
       {"error-manager strobes are plain flags", 0x200DCE7E, 7, 0, 0, 0x2},
   };
   for (const SetCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      map.reinitialize();
      // Turns any case ID into the ID of its whole register by keeping the low 24 bits and setting
      // bit 31, for example 0x1C9B30B6 becomes 0x809B30B6. The starting word can then fill bits
      // outside the field under test.
      const uint32_t registerId = (c.id & 0x00FFFFFFu) | 0x80000000u;
      tStatus status;
      if (c.before != 0)
      {
         map.set(registerId, c.before, status, 0);
      }
      map.set(c.id, c.value, status, 0);
      EXPECT_EQ(status.getCode(), c.code);
      // A refused set must leave the starting word in place, so `after` is compared only for
      // accepted cases.
      EXPECT_EQ(softCopyOf(c.id), c.code == 0 ? c.after : c.before);
      // Every accepted case changes the word and so marks it dirty. After a refusal the flag is
      // set only if the starting word had set it.
      EXPECT_EQ(recordOf(c.id).isDirty(), c.code == 0 || c.before != 0);
   }
   // Checked once after the loop: no set, accepted or refused, may touch the port.
   EXPECT_TRUE(port.log.empty());
}

// Storing an equal value must neither clear a dirty flag that is set nor raise one that is clear;
// the two registers cover one direction each.
TEST_F(IsoChannelIdTest, SetOfTheValueHeldLeavesTheDirtyFlag)
{
   tStatus status;
   map.set(0x800CC26A, 3, status, 0);
   map.set(0x800CC26A, 3, status, 0);
   EXPECT_TRUE(map.TransferToStagingReg.isDirty());
   map.set(0x80D566D2, 3, status, 0);
   // The flush writes 3 and clears the flag but keeps the word, so the following set of 3 is a set
   // of the value held.
   map.flush(0x80D566D2, false, status, 0);
   map.set(0x80D566D2, 3, status, 0);  // after a flush cleared the flag
   EXPECT_FALSE(map.SoftwareGeneralUseRegType_0x580.isDirty());
   tStatus error = failed();
   // An error on entry makes set do nothing, so the register stays at 3.
   map.set(0x80D566D2, 4, error, 0);
   EXPECT_EQ(map.SoftwareGeneralUseRegType_0x580.getRegister(), 3u);
   EXPECT_EQ(status.getCode(), 0);
}

// getRegisterFormat: the entries it reports, or its error.
struct FormatCase
{
   const char* what;
   uint32_t id;
   // Passed in through the same variable that returns the count, so it must be set again before
   // each call.
   uint32_t capacity;
   int64_t code;
   uint32_t count;  // after the call
   // Left empty where only the code and the count are checked; otherwise both lists have `count`
   // entries.
   std::vector<arm::FieldType> types;
   std::vector<uint64_t> masks;
};

TEST_F(IsoChannelIdTest, RegisterFormats)
{
   // Expected format of a register made of 32 single flags: one bool per bit, with masks running
   // from bit 0 up.
   std::vector<arm::FieldType> bits32(32, arm::fieldType_bool);
   std::vector<uint64_t> masks32;
   for (unsigned i = 0; i < 32; ++i)
   {
      masks32.push_back(1ull << i);
   }
   using arm::fieldType_bool;
   using arm::fieldType_u16;
   using arm::fieldType_u32;
   using arm::fieldType_u8;
   // Field IDs are accepted and stand for their whole register, even when bits 24-29 name no
   // field, but bit 30 stops that and gives a count of 0. When there is no room the count stays at
   // the capacity offered, 2 or 31 here, and does not report how many entries are needed.
   const FormatCase cases[] = {
       {"sequencer status", 0x8001D98C, 64, 0, 12, {}, {}},
       {"a read-only field ID", 0x4001D98C, 64, kNoRegister, 0, {}, {}},
       {"ADC configuration status, no room", 0x8000840A, 2, kTooSmall, 2, {}, {}},
       {"ADC configuration status",
        0x8000840A,
        3,
        0,
        3,
        {fieldType_u8, fieldType_bool, fieldType_bool},
        {0xFF, 0x40000000, 0x80000000}},
       {"DAC clamp by a field ID", 0x009B30B6, 8, 0, 2, {fieldType_u16, fieldType_u16},
        {0x3FFF, 0x0FFFC000}},
       {"DAC clamp by a field ID naming no field", 0x3F9B30B6, 8, 0, 2,
        {fieldType_u16, fieldType_u16}, {0x3FFF, 0x0FFFC000}},
       {"shift chain one, no room", 0x803EB472, 31, kTooSmall, 31, {}, {}},
       {"shift chain one", 0x803EB472, 32, 0, 32, bits32, masks32},
       {"software general use", 0x80D566D2, 1, 0, 1, {fieldType_u32}, {0xFFFFFFFF}},
       {"count 0", 0x80D566D2, 0, kTooSmall, 0, {}, {}},
   };
   for (const FormatCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      uint32_t count = c.capacity;
      arm::FieldType types[64];
      uint64_t masks[64];
      // Fill both arrays with a marker so that an entry written by mistake shows up in the check
      // below.
      for (unsigned i = 0; i < 64; ++i)
      {
         types[i] = static_cast<arm::FieldType>(7);
         masks[i] = 7;
      }
      map.getRegisterFormat(c.id, count, types, masks, status);
      EXPECT_EQ(status.getCode(), c.code);
      EXPECT_EQ(count, c.count);
      for (size_t i = 0; i < c.types.size(); ++i)
      {
         EXPECT_EQ(types[i], c.types[i]) << i;
         EXPECT_EQ(masks[i], c.masks[i]) << i;
      }
      // Index of the first entry that must not have been written: the one after the last field on
      // success, for example masks[12] for the sequencer status, and masks[0] on failure, since a
      // refused call fills nothing.
      const uint32_t untouched = c.code == 0 ? c.count : 0;
      EXPECT_EQ(masks[untouched], 7u) << "entries beyond the fields stay untouched";
   }
   // With an error on entry the call returns before it touches the count or the arrays, so null
   // pointers do no harm here.
   tStatus error = failed();
   uint32_t count = 5;
   map.getRegisterFormat(0x80D566D2, count, nullptr, nullptr, error);
   EXPECT_EQ(count, 5u);
}

// write: the word that reaches the accessor (none when `written` is kNone) and the soft copy
// the register keeps afterwards.
constexpr uint64_t kNone = ~0ull;

struct WriteCase
{
   const char* what;
   uint32_t id;
   uint64_t value;
   bool force;
   int64_t code;
   // Wider than the 32-bit register so that kNone cannot equal a real word; 0 is a valid word to
   // expect, as in the forced cases.
   uint64_t written;
   uint32_t softAfter;
};

TEST_F(IsoChannelIdTest, WriteStoresFlushesAndClearsTheClearedAfterWriteBits)
{
   // What goes out and what stays can differ: writing all ones to the staging register sends
   // 0xFFFFFFFF, then bits 0-9 and 11-13 are dropped, leaving 0xFFFFC400. A write that leaves a
   // clean word unchanged sends nothing unless forced, which is why the limit type from 2, a
   // stored 0, needs force to reach the port.
   const WriteCase cases[] = {
       {"flag field from 2", 0x200CC26A, 2, false, 0, 0x2, 0},
       {"limit type from 2", 0x3E126A13, 2, true, 0, 0, 0},
       {"limit type from 3", 0x3E126A13, 3, false, 0, 0x80000000, 0x80000000},
       {"8-bit field from 0x1FF", 0x0266EC29, 0x1FF, false, 0, 0x00FF0000, 0x00FF0000},
       {"general-use word, low 32 bits", 0x80D566D2, 0xFFFFFFFF00001234ull, false, 0, 0x1234,
        0x1234},
       {"start-stream strobe", 0x027D147C, 1, false, 0, 0x10000, 0},
       {"strobe 0 onto 0: nothing", 0x027D147C, 0, false, 0, kNone, 0},
       {"strobe 0 onto 0, forced", 0x027D147C, 0, true, 0, 0, 0},
       {"transfer to staging", 0x800CC26A, 0xFFFFFFFF, false, 0, 0xFFFFFFFF, 0xFFFFC400},
       {"timer cleared whole", 0x8047B75A, 0x1234, false, 0, 0x1234, 0},
       {"read-only field", 0x7201D98C, 1, true, kRefused, kNone, 0},
       {"read-only register", 0x8001D98C, 1, true, kRefused, kNone, 0},
       {"occurrence-mux configuration", 0x0E365D5B, 2, false, 0, 0x20000000, 0},
   };
   for (const WriteCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      map.reinitialize();
      port.clearLog();
      tStatus status;
      map.write(c.id, c.value, c.force, status, 7);
      EXPECT_EQ(status.getCode(), c.code);
      if (c.written == kNone)
      {
         EXPECT_TRUE(port.log.empty());
      }
      else
      {
         // Fatal on purpose: the next two lines index the first write, which must exist.
         ASSERT_EQ(port.writes().size(), 1u);
         EXPECT_EQ(port.writes()[0].value, c.written);
         EXPECT_EQ(port.writes()[0].offset, recordOf(c.id).getAddress());
      }
      // An accepted write leaves the register clean even when nothing was sent. Refused cases are
      // not checked here.
      if (c.code == 0)
      {
         EXPECT_EQ(softCopyOf(c.id), c.softAfter);
         EXPECT_FALSE(recordOf(c.id).isDirty());
      }
   }
}

TEST_F(IsoChannelIdTest, RepeatedAndFailedWrites)
{
   tStatus status;
   map.write(0x80D566D2, 9, false, status, 0);
   map.write(0x80D566D2, 9, false, status, 0);  // unchanged: no access
   map.write(0x80D566D2, 9, true, status, 0);   // forced: written again
   map.set(0x80D566D2, 9, status, 0);
   map.set(0x80C34B06, 4, status, 0);  // 0x581 dirty ...
   map.write(0x80C34B06, 4, false, status, 0);  // ... so an unchanged write still goes out
   EXPECT_EQ(port.writes(),
             (std::vector<Access>{W(32, 0x1580, 9), W(32, 0x1580, 9), W(32, 0x1581, 4)}));
   EXPECT_FALSE(map.SoftwareGeneralUseRegType_0x581.isDirty());
   EXPECT_EQ(status.getCode(), 0);

   // A failed write keeps the word, strobes included, and the dirty flag.
   port.failWrite[0x1043] = kMailboxTimeout;
   tStatus failing;
   map.write(0x027D147C, 1, false, failing, 0);
   EXPECT_EQ(failing.getCode(), kMailboxTimeout);
   EXPECT_EQ(map.IsoTxCreditControlRegT_0x043.getRegister(), 0x10000u);
   EXPECT_TRUE(map.IsoTxCreditControlRegT_0x043.isDirty());
   port.failWrite.clear();
   port.clearLog();
   // An unforced whole-map flush sends only dirty registers, so this single write is the retry of
   // the failed one. Its success is what finally clears the strobe bit.
   map.flushRegMap(false, status);
   EXPECT_EQ(port.writes(), std::vector<Access>{W(32, 0x1043, 0x10000)});
   EXPECT_EQ(map.IsoTxCreditControlRegT_0x043.getRegister(), 0u);

   // An incoming warning does not stop a write; an error does.
   tStatus warning = warned();
   map.write(0x80D566D2, 10, false, warning, 0);
   EXPECT_EQ(warning.getCode(), kWarning);
   tStatus error = failed();
   // Force overrides the unchanged-value check but not an error on entry, so the word stays at 10.
   map.write(0x80D566D2, 11, true, error, 0);
   EXPECT_EQ(map.SoftwareGeneralUseRegType_0x580.getRegister(), 10u);
}

TEST_F(IsoChannelIdTest, GetAnswersFromTheSoftCopy)
{
   tStatus status;
   map.write(0x800CC26A, 0x4401, false, status, 0);  // bits 0 and 10 and 14 written
   // Gives the sequencer status a nonzero word on the port, so that a get which wrongly read the
   // hardware would not return 0.
   port.registers[0x1011] = 0x00080000;
   uint64_t value = 0;
   map.get(0xBF0CC26A, value, status, 0);
   EXPECT_EQ(value, 0x4400u) << "the cleared-after-write bits are gone";
   map.get(0x000CC26A, value, status, 0);
   EXPECT_EQ(value, 0u);
   map.get(0x7201D98C, value, status, 0);
   EXPECT_EQ(value, 0u) << "nothing is read";
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(port.reads().size(), 0u);

   // A refusal replaces the incoming warning and sets the output to 0. With an error on entry, in
   // contrast, the output is not touched and keeps its 9.
   tStatus warning = warned();
   value = 9;
   map.get(0xC00CC26A, value, warning, 0);
   EXPECT_EQ(warning.getCode(), kRefused);
   EXPECT_EQ(value, 0u);
   tStatus error = failed();
   value = 9;
   map.get(0x800CC26A, value, error, 0);
   EXPECT_EQ(value, 9u);
}

// read by ID: the value returned and the status, with the word 0x8A5C1234 at 0x1011 (sequencer
// status) and 0xC0FFEE at 0x10A0 (occurrence-mux status).
struct ReadCase
{
   const char* what;
   uint32_t id;
   int64_t code;
   uint64_t value;
   // Number of port reads expected: one for an accepted ID, none for a refused one.
   size_t reads;
};

TEST_F(IsoChannelIdTest, ReadRefreshesThenAnswersAsGet)
{
   // Bit 31 makes an ID a register ID whatever bits 24-29 say, so 0x8266EC29 returns the whole
   // word 0xC0FFEE while 0x0266EC29 returns the field at bits 16-23, 0xC0. A field ID that already
   // carries bit 30 is refused once bit 31 is added.
   const ReadCase cases[] = {
       {"register ID", 0x8001D98C, 0, 0x8A5C1234, 1},
       {"register ID with bits 24-29", 0xBF01D98C, 0, 0x8A5C1234, 1},
       {"register ID with bit 30", 0xC001D98C, kRefused, 0, 0},
       {"read-only field", 0x7201D98C, 0, 1, 1},
       {"read-only field with bit 31 added", 0xF201D98C, kRefused, 0, 0},
       {"read-write field with bit 31 added", 0x8266EC29, 0, 0xC0FFEE, 1},
       {"read-write field", 0x0266EC29, 0, 0xC0, 1},
       {"write-only register", 0x800CC26A, kRefused, 0, 0},
       {"field of a write-only register", 0x200CC26A, kRefused, 0, 0},
   };
   for (const ReadCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      map.reinitialize();
      port.registers[0x1011] = 0x8A5C1234;
      port.registers[0x10A0] = 0x00C0FFEE;
      port.clearLog();
      tStatus status;
      // Preset to a value no case expects, so the 0 of a refused read is known to come from the
      // call.
      uint64_t value = 77;
      map.read(c.id, value, status, 3);
      EXPECT_EQ(status.getCode(), c.code);
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(port.reads().size(), c.reads);
   }

   // A mailbox time-out returns the stale field with the code; an incoming error leaves the
   // output as it was.
   map.reinitialize();
   // Loads the soft copy with the last case's word. The port is then set to 0, so a field value of
   // 1 from the failing read can only come from the held word.
   tStatus first;
   uint64_t value = 0;
   map.read(0x8001D98C, value, first, 0);
   port.registers[0x1011] = 0;
   port.failRead[0x1011] = kNoResponse;
   tStatus timeout;
   map.read(0x7201D98C, value, timeout, 0);
   EXPECT_EQ(timeout.getCode(), kNoResponse);
   EXPECT_EQ(value, 1u);
   tStatus error = failed();
   value = 42;
   map.read(0x8001D98C, value, error, 0);
   EXPECT_EQ(value, 42u);
}

// flush and refresh by ID: the accepted IDs fold onto their registers.
struct FoldCase
{
   const char* what;
   uint32_t id;
   int64_t flushCode;
   int64_t refreshCode;
};

TEST_F(IsoChannelIdTest, FlushAndRefreshFoldIdsOntoRegisters)
{
   // The low 24 bits pick the register and bits 24-29 are ignored, so 0x8066EC29, 0x0C66EC29 and
   // 0x0066EC29 all act on the same one. Access then decides: a write-only register refuses
   // refresh and a read-only one refuses flush.
   const FoldCase cases[] = {
       {"read-write register", 0x8066EC29, 0, 0},
       {"field of a read-write register", 0x0C66EC29, 0, 0},
       {"the key alone", 0x0066EC29, 0, 0},
       {"field of a write-only register", 0x200CC26A, 0, kRefused},
       {"read-only register", 0x8001D98C, kRefused, 0},
       // The field IDs of read-only registers carry bit 30 and fold onto no register.
       {"field of a read-only register", 0x7201D98C, kRefused, kRefused},
       {"register ID with bit 30", 0xC066EC29, kRefused, kRefused},
       {"no register", 0x80FFFFF0, kRefused, kRefused},
   };
   for (const FoldCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      port.clearLog();
      tStatus flushStatus;
      // Forced, because the registers are clean and an unforced flush would send nothing to count.
      map.flush(c.id, true, flushStatus, 0);
      EXPECT_EQ(flushStatus.getCode(), c.flushCode);
      EXPECT_EQ(port.writes().size(), c.flushCode == 0 ? 1u : 0u);
      tStatus refreshStatus;
      map.refresh(c.id, refreshStatus, 0);
      EXPECT_EQ(refreshStatus.getCode(), c.refreshCode);
      EXPECT_EQ(port.reads().size(), c.refreshCode == 0 ? 1u : 0u);
   }
}

}  // namespace
}  // namespace regmaps_test
