// Every ID of every map against every contract operation: which operations accept the ID
// follows from the access kind of the register it names, and so does the hardware traffic
// each accepted operation makes (one access at the register's address and width, or none).

#include <gtest/gtest.h>

#include <qvtest.h>

#include "MapsUnderTest.h"

using arm::AccessKind;
using nQVBRALS100::tStatus;

namespace regmaps_test
{
namespace
{

// What one operation does on a register of one access kind: refused with -52005, accepted
// without hardware access, or accepted with one read or one write.
enum Outcome
{
   kRefused,
   kQuiet,
   kOneRead,
   kOneWrite,
};

struct KindRow
{
   AccessKind kind;
   const char* name;
   Outcome get, set, read, writeForced, flushForced, refresh;
};

// The access-kind table of the contract.
const KindRow kKinds[] = {
    {AccessKind::kRO, "ro", kQuiet, kRefused, kOneRead, kRefused, kRefused, kOneRead},
    {AccessKind::kRW, "rw", kQuiet, kQuiet, kOneRead, kOneWrite, kOneWrite, kOneRead},
    {AccessKind::kW, "w", kQuiet, kQuiet, kRefused, kOneWrite, kOneWrite, kRefused},
    {AccessKind::kWT, "write-through", kRefused, kRefused, kRefused, kOneWrite, kQuiet, kRefused},
    {AccessKind::kDRW, "direct rw", kRefused, kRefused, kOneRead, kOneWrite, kQuiet, kRefused},
    {AccessKind::kDRO, "direct ro", kRefused, kRefused, kOneRead, kRefused, kRefused, kRefused},
};

const KindRow& rowOf(AccessKind kind)
{
   for (const KindRow& row : kKinds)
   {
      if (row.kind == kind)
      {
         return row;
      }
   }
   return kKinds[0];
}

// Independent lookups over the description: which record an ID names.
int valueRecord(const arm::MapDescription& d, uint32_t id)
{
   if (id & 0x80000000u)
   {
      const uint32_t masked = id & 0xC0FFFFFFu;
      for (uint16_t i = 0; i < d.registerCount; ++i)
      {
         if (d.registers[i].id == masked)
         {
            return i;
         }
      }
      for (uint16_t i = 0; i < d.registerIdCount; ++i)
      {
         if (d.registerIds[i].id == masked)
         {
            return d.registerIds[i].index;  // a second register ID (bit 30)
         }
      }
      return -1;
   }
   for (uint16_t i = 0; i < d.fieldCount; ++i)
   {
      if (d.fields[i].id == id)
      {
         return d.fields[i].record;
      }
   }
   return -1;
}

// A field ID that read refuses although its register is readable (a strobe).
bool readRefusedField(const arm::MapDescription& d, uint32_t id)
{
   for (uint16_t i = 0; i < d.fieldCount; ++i)
   {
      if (d.fields[i].id == id && (id & 0x80000000u) == 0)
      {
         return (d.fields[i].flags & arm::kFieldFlagReadRefused) != 0;
      }
   }
   return false;
}

// The fields the format query reports: through a bit-30 alias, those not hidden by it.
uint32_t reportedFields(const arm::MapDescription& d, int record, uint32_t id)
{
   const arm::RegisterDescription& reg = d.registers[record];
   uint32_t count = 0;
   for (uint16_t i = 0; i < reg.fieldCount; ++i)
   {
      const bool hidden = (d.fields[reg.firstField + i].flags & arm::kFieldFlagHiddenByAlias) != 0;
      count += (hidden && (id & 0x40000000u) != 0) ? 0 : 1;
   }
   return count;
}

int foldedRecord(const arm::MapDescription& d, uint32_t id)
{
   const uint32_t folded = (id & 0x40FFFFFFu) | 0x80000000u;
   for (uint16_t i = 0; i < d.registerIdCount; ++i)
   {
      if (d.registerIds[i].id == folded)
      {
         return d.registerIds[i].index;
      }
   }
   return -1;
}

class ContractByKindTest : public qvtest::KernelHeapTest
{
protected:
   // Checks one operation's status and traffic against the expected outcome.
   static void expectOutcome(MapUnderTest& m, Outcome outcome, int record, const tStatus& status,
                             const std::string& what)
   {
      SCOPED_TRACE(m.name + " " + what);
      const std::vector<Access>& log = m.log();
      if (outcome == kRefused)
      {
         EXPECT_EQ(status.getCode(), -52005);
         EXPECT_TRUE(log.empty());
         return;
      }
      EXPECT_EQ(status.getCode(), 0);
      if (outcome == kQuiet)
      {
         EXPECT_TRUE(log.empty());
         return;
      }
      ASSERT_EQ(log.size(), 1u);
      const arm::RegisterDescription& reg = m.map->getDescription().registers[record];
      EXPECT_EQ(log[0].kind, outcome == kOneRead ? 'R' : 'W');
      EXPECT_EQ(log[0].offset, m.map->getRecord(record).getAddress());
      EXPECT_EQ(log[0].width, m.frontEnd ? 32 : reg.width);
   }

   // Runs the six ID operations and the format query with one ID.
   static void checkId(MapUnderTest& m, uint32_t id)
   {
      const arm::MapDescription& d = m.map->getDescription();
      char text[32];
      snprintf(text, sizeof(text), "ID 0x%08X", id);
      const int byValue = valueRecord(d, id);
      const int byFold = foldedRecord(d, id);
      const Outcome refused = kRefused;

      auto run = [&](Outcome expected, int record, const char* op, auto&& call)
      {
         m.clearLog();
         tStatus status;
         call(status);
         expectOutcome(m, record < 0 ? refused : expected, record, status,
                       std::string(text) + " " + op);
      };
      const KindRow* v = byValue >= 0 ? &rowOf(d.registers[byValue].access) : nullptr;
      const KindRow* f = byFold >= 0 ? &rowOf(d.registers[byFold].access) : nullptr;

      run(v ? v->get : kRefused, byValue, "get",
          [&](tStatus& s)
          {
             uint64_t value = 0;
             m.map->get(id, value, s, 0);
          });
      run(v ? v->set : kRefused, byValue, "set", [&](tStatus& s) { m.map->set(id, 1, s, 0); });
      run(v && !readRefusedField(d, id) ? v->read : kRefused, byValue, "read",
          [&](tStatus& s)
          {
             uint64_t value = 0;
             m.map->read(id, value, s, 0);
          });
      run(v ? v->writeForced : kRefused, byValue, "write",
          [&](tStatus& s) { m.map->write(id, 0, true, s, 0); });
      run(f ? f->flushForced : kRefused, byFold, "flush",
          [&](tStatus& s) { m.map->flush(id, true, s, 0); });
      run(f ? f->refresh : kRefused, byFold, "refresh",
          [&](tStatus& s) { m.map->refresh(id, s, 0); });

      tStatus status;
      uint32_t count = 64;
      arm::FieldType types[64];
      uint64_t masks[64];
      m.map->getRegisterFormat(id, count, types, masks, status);
      if (byFold < 0)
      {
         EXPECT_EQ(status.getCode(), -52002) << m.name << " " << text;
         EXPECT_EQ(count, 0u);
      }
      else
      {
         EXPECT_EQ(status.getCode(), 0) << m.name << " " << text;
         EXPECT_EQ(count, reportedFields(d, byFold, id)) << m.name << " " << text;
      }
   }
};

TEST_F(ContractByKindTest, EveryIdOfEveryMapFollowsTheKindTable)
{
   std::vector<MapUnderTest> maps = allMaps();
   size_t idsChecked = 0;
   for (MapUnderTest& m : maps)
   {
      const arm::MapDescription& d = m.map->getDescription();
      for (uint16_t i = 0; i < d.registerIdCount; ++i)
      {
         checkId(m, d.registerIds[i].id);
         // Bits 24-29 of a register ID do not matter.
         checkId(m, d.registerIds[i].id | 0x3F000000u);
         idsChecked += 2;
      }
      for (uint16_t i = 0; i < d.fieldCount; ++i)
      {
         checkId(m, d.fields[i].id);
         ++idsChecked;
      }
      EXPECT_TRUE(m.window == nullptr || m.window->outOfBounds.empty()) << m.name;
   }
   // All register IDs twice and all field IDs once (the board-style map adds 7 and 11; the
   // board's non-isolated maps 94 + 6 + 3 + 3 + 8 + 7 and 221 + 32 + 7 + 8 + 22 + 12, the
   // isolated channel 315 and 1,233, the isolated state bank 203 and 218, the isolated FPGA
   // map 163 + 4 aliases and 411).
   EXPECT_EQ(idsChecked, 2u * (14 + 4 + 4 + 2 + 8 + 4 + 10 + 101 + 34 + 15 + 19 + 7 + 0) +
                             (57 + 21 + 35 + 4 + 54 + 20 + 27 + 273 + 92 + 88 + 130 + 9) +
                             2u * (94 + 6 + 3 + 3 + 8 + 7) + (221 + 32 + 7 + 8 + 22 + 12) +
                             2u * 315 + 1233 + 2u * (203 + 167) + (218 + 411));
}

TEST_F(ContractByKindTest, IdsThatNameNothingAreRefusedEverywhere)
{
   std::vector<MapUnderTest> maps = allMaps();
   // A field-shaped ID with a wrong bit position, and a register ID of a gap.
   for (MapUnderTest& m : maps)
   {
      const arm::MapDescription& d = m.map->getDescription();
      const uint32_t wrongBit = d.fields[0].id ^ 0x01000000u;
      if (valueRecord(d, wrongBit) < 0)
      {
         checkId(m, wrongBit);
      }
      checkId(m, 0x80FFFFF0u);
      checkId(m, 0x00FFFFF0u);
   }
}

}  // namespace
}  // namespace regmaps_test
