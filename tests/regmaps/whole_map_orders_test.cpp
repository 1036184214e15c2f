// Per map: the counts of records, IDs and fields, and the traffic of the whole-map
// operations (what a forced flushRegMap writes, in order and at which width, what
// refreshRegMap reads, and that markDirtyRegMap makes an unforced flushRegMap write the same).

#include <gtest/gtest.h>

#include <qvtest.h>

#include "IsoChannelWords.h"
#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;

namespace
{

// One expected hardware access without its value. The offset is in the map's own addressing, which
// counts bytes in some maps and words in others, so it must not be scaled by the width.
struct Traffic
{
   uint8_t width;
   uint32_t offset;
};

// The expected shape and traffic of one map. Entries are filled by position, so a new member has
// to go into the same place in every row of expectedCounts.
struct MapCounts
{
   const char* name;
   uint16_t records;
   // May differ from the record count in both directions: a record can have no ID or a second one.
   uint16_t registerIds;  // including second IDs
   uint16_t fields;
   uint16_t softCopies;  // records markDirtyRegMap marks (own records only)
   // Covers the members' registers as well, unlike the counts above. The DO row has 15 records of
   // its own, but its list ends with the timer's writes.
   std::vector<Traffic> flushes;
   std::vector<Traffic> refreshes;
};

// Builds a run of equally wide accesses. span(32, 0x900, 4, 0x10) gives 0x900, 0x910, 0x920 and
// 0x930; with the default stride, span(8, 0x88, 24) gives the bytes 0x88 to 0x9F. The stride is
// not derived from the width, so 32-bit registers at byte offsets need an explicit 4.
std::vector<Traffic> span(uint8_t width, uint32_t first, uint32_t count, uint32_t stride = 1)
{
   std::vector<Traffic> out;
   for (uint32_t i = 0; i < count; ++i)
   {
      out.push_back({width, first + i * stride});
   }
   return out;
}

// Concatenates the parts as they stand, without sorting or removing duplicates. Both matter: the
// comparison is by position, and some offsets, such as 0x260 in the non-isolated FPGA map, are
// written twice by one flush.
std::vector<Traffic> join(std::initializer_list<std::vector<Traffic>> parts)
{
   std::vector<Traffic> out;
   for (const auto& p : parts)
   {
      out.insert(out.end(), p.begin(), p.end());
   }
   return out;
}

// Offsets are those within the digital-output window, where the timer starts at 0x34. The same
// list serves the timer's own row and the tail of the DO row, so a change here affects both.
const std::vector<Traffic> kTimerFlushes = {{32, 0x38}, {32, 0x3C}, {32, 0x40}, {32, 0x44},
                                            {32, 0x48}, {32, 0x4C}, {32, 0x50}, {32, 0x54},
                                            {16, 0x58}, {16, 0x5A}, {32, 0x64}};
// The registers at 0x38, 0x40 and 0x48 appear in the flush list too: the read and the write at
// such an offset belong to different records, because the timer has four read-only records and
// eleven writable ones.
const std::vector<Traffic> kTimerRefreshes = {{32, 0x34}, {32, 0x38}, {32, 0x40}, {32, 0x48}};

// The non-isolated FPGA map: its own writable records in declaration order, then those of its
// members (engine, measure streams 0, source streams 0, measure streams 1, source streams 1).
const std::vector<Traffic> kNisoFpgaFlushes =
    join({{{32, 0x0C}, {32, 0x10}, {32, 0x14}, {32, 0x20}, {32, 0x28}, {32, 0x2C}},
          span(32, 0x30, 8, 4),
          {{32, 0x50},
           {32, 0x54},
           {32, 0x58},
           {32, 0x5C},
           {32, 0x94},
           {32, 0x98},
           {32, 0x9C},
           {32, 0x260},
           {32, 0x260},
           {32, 0x264},
           {32, 0x3D0},
           {32, 0x3D4},
           {32, 0x500},
           {32, 0x504},
           {32, 0x508}},
          span(32, 0x70, 9, 4),
          span(32, 0xC0, 8, 4),
          {{32, 0x204}, {32, 0x208}},
          {{32, 0x320},
           {32, 0x324},
           {32, 0x1104},
           {32, 0x1000},
           {32, 0x1004},
           {32, 0x1304},
           {32, 0x1200},
           {32, 0x1204}}});
// Not a subset of the flush list, since read-only registers come in and those without readback
// drop out. 0x260 is read once although it is written twice.
const std::vector<Traffic> kNisoFpgaRefreshes =
    join({span(32, 0x00, 4, 4),
          {{32, 0x10}, {32, 0x18}, {32, 0x1C}, {32, 0x24}, {32, 0x2C}},
          span(32, 0x30, 8, 4),
          {{32, 0x6C}, {32, 0x94}, {32, 0x98}, {32, 0x9C}, {32, 0x260}, {32, 0x264}, {32, 0x310}},
          span(32, 0x350, 11, 4),
          span(32, 0x380, 19, 4),
          {{32, 0x500}, {32, 0x504}, {32, 0x508}},
          span(32, 0x70, 9, 4),
          span(32, 0xC0, 8, 4),
          {{32, 0x200}, {32, 0x20C}},
          {{32, 0x328},
           {32, 0x32C},
           {32, 0x330},
           {32, 0x334},
           {32, 0x1100},
           {32, 0x1104},
           {32, 0x1004},
           {32, 0x1300},
           {32, 0x1304},
           {32, 0x1204}}});

// Word runs of the isolated-channel map (base 0x1000) as 32-bit accesses.
std::vector<Traffic> isoChannelTraffic(const std::vector<WordRun>& runs)
{
   std::vector<Traffic> out;
   // The expansion order is kept, because the result is compared with the log entry by entry.
   for (uint32_t word : expandWords(runs, 0x1000))
   {
      out.push_back({32, word});
   }
   return out;
}

// Word ranges, first to last inclusive, at width 32 from `base`.
std::vector<Traffic> words(uint32_t base, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
   std::vector<Traffic> out;
   for (const auto& r : ranges)
   {
      // Both ends count, so a single word is written as an equal pair. The ranges {0x40, 0x40} and
      // {0x40, 0x41} together give 0x40, 0x40, 0x41, which is how a repeated write is expressed.
      for (uint32_t w = r.first; w <= r.second; ++w)
      {
         out.push_back({32, base + w});
      }
   }
   return out;
}

// A channel state bank: all 203 registers in declaration order (notch coefficients before
// 0xE8-0xFF, the pole-zero registers by type), and the 137 readable ones in that order.
std::vector<Traffic> stateBankFlushes(uint32_t base)
{
   // The order is not ascending: 0x100-0x109 come before 0xE8-0xFF, and the last nine go in steps
   // of three, 0x120, 0x123, 0x126 and then 0x121, 0x124, 0x127. Merging them into one range would
   // keep the count of 203 but fail the comparison by position.
   return words(base, {{0x0, 0x8},     {0x10, 0x10},   {0x12, 0x3B},   {0x3E, 0x74},
                       {0x76, 0x79},   {0x80, 0x84},   {0x87, 0x89},   {0xA0, 0xAA},
                       {0xB0, 0xB4},   {0xB7, 0xBB},   {0xC0, 0xC1},   {0xC6, 0xC6},
                       {0xCB, 0xCC},   {0xCF, 0xD2},   {0xD6, 0xDA},   {0xE0, 0xE1},
                       {0xE4, 0xE7},   {0x100, 0x109}, {0xE8, 0xFF},   {0x120, 0x120},
                       {0x123, 0x123}, {0x126, 0x126}, {0x121, 0x121}, {0x124, 0x124},
                       {0x127, 0x127}, {0x122, 0x122}, {0x125, 0x125}, {0x128, 0x128}});
}
std::vector<Traffic> stateBankRefreshes(uint32_t base)
{
   // Skips words that can be written but not read back, for example 0x32-0x3B and 0xE0-0xE1. Words
   // left out of both lists, such as 0x3C and 0x3D, have no register in the bank.
   return words(base, {{0x0, 0x8},     {0x10, 0x10},   {0x12, 0x31},   {0x50, 0x67},
                       {0x69, 0x69},   {0x6B, 0x6B},   {0x6E, 0x6E},   {0x74, 0x74},
                       {0x76, 0x77},   {0x80, 0x84},   {0x87, 0x88},   {0xA0, 0xA7},
                       {0xA9, 0xAA},   {0xB0, 0xB4},   {0xB8, 0xBB},   {0xC0, 0xC1},
                       {0xC6, 0xC6},   {0xCB, 0xCC},   {0xD0, 0xD2},   {0xD6, 0xD7},
                       {0xD9, 0xDA},   {0xEE, 0xFF},   {0x120, 0x120}, {0x123, 0x123},
                       {0x126, 0x126}, {0x121, 0x121}, {0x124, 0x124}, {0x127, 0x127},
                       {0x122, 0x122}, {0x125, 0x125}, {0x128, 0x128}});
}

// The isolated FPGA map's own registers: a forced flush writes these 135 words (0x40 and
// 0x90-0x9D twice), a refresh reads these 112; then come the isolated channel, the desired
// and the actual bank.
const std::vector<Traffic> kIsoFpgaFlushes = join(
    {words(0, {{0x3, 0x4}, {0x6, 0x6}, {0x8, 0x8}, {0x20, 0x22}, {0x40, 0x40}, {0x40, 0x41}}),
     words(0, {{0x5C, 0x5C}, {0x99, 0x99}, {0x99, 0x99}, {0xB0, 0xB2}, {0xE0, 0xE1},
               {0x100, 0x100}, {0x150, 0x157}, {0x230, 0x230}, {0x500, 0x502}, {0x510, 0x511},
               {0x519, 0x51C}, {0x603, 0x606}, {0x631, 0x631}, {0x633, 0x633}, {0x700, 0x703},
               {0x10, 0x1F}, {0x50, 0x5B}, {0x90, 0x98}, {0x90, 0x98}, {0x9A, 0x9D},
               {0x9A, 0x9D}, {0x130, 0x14F}, {0x204, 0x204}, {0x208, 0x208}}),
     isoChannelTraffic(isoChannelFlushWords()), stateBankFlushes(0x1800),
     stateBankFlushes(0x1C00)});
// The second bank repeats the first 0x400 words further on. Words written twice by the flush, such
// as 0x90-0x98, are read once here, because just one of the two records at the address is
// readable.
const std::vector<Traffic> kIsoFpgaRefreshes = join(
    {words(0, {{0x0, 0x1}, {0x3, 0x5}, {0x8, 0x8}, {0x20, 0x26}, {0x40, 0x41}, {0x5C, 0x5C},
               {0x99, 0x99}, {0xB0, 0xB2}, {0xE2, 0xE2}, {0x100, 0x100}, {0x230, 0x23A},
               {0x51A, 0x51A}, {0x51C, 0x51C}, {0x605, 0x606}, {0x10, 0x1F}, {0x50, 0x5B},
               {0x90, 0x98}, {0x9A, 0x9D}, {0x130, 0x14F}, {0x200, 0x200}, {0x20C, 0x20C}}),
     isoChannelTraffic(isoChannelRefreshWords()), stateBankRefreshes(0x1800),
     stateBankRefreshes(0x1C00)});

// The rows must stand in the order in which allMaps() returns the maps, as the test pairs them by
// index and then compares the names. Where two records share an offset, both accesses are listed:
// WEXEL writes 0x460 first with 8 bits and then with 64.
std::vector<MapCounts> expectedCounts()
{
   return {
       {"WEXEL",
        15,
        14,
        57,
        15,
        {{32, 0x058},
         {32, 0x05C},
         {32, 0x0A4},
         {32, 0x440},
         {32, 0x444},
         {32, 0x450},
         {32, 0x458},
         {8, 0x460},
         {64, 0x460},
         {32, 0x510},
         {32, 0x514}},
        {{32, 0x000},
         {32, 0x00C},
         {32, 0x01C},
         {32, 0x058},
         {32, 0x05C},
         {32, 0x0A4},
         {32, 0x444},
         {32, 0x448},
         {32, 0x450},
         {32, 0x458},
         {32, 0x510},
         {32, 0x514}}},
       {"WEXELDMAChannel", 4, 4, 21, 3, {}, {{32, 0x60}, {32, 0xA0}, {32, 0xA4}}},
       {"WEXELConfigPortSPI", 4, 4, 35, 4, span(32, 0, 4, 4), span(32, 0, 4, 4)},
       {"WEXELConfigPortWindow", 2, 2, 4, 2, {{32, 0xC0}, {32, 0xE0}}, {{32, 0xC0}, {32, 0xE0}}},
       {"IOPort2RegMap",
        8,
        8,
        54,
        8,
        {{32, 0x00}, {32, 0x08}, {32, 0x0C}, {32, 0x10}},
        {{32, 0x00},
         {32, 0x08},
         {32, 0x0C},
         {32, 0x10},
         {32, 0x80},
         {32, 0x84},
         {32, 0x88},
         {32, 0x8C}}},
       {"IsolationPortRegMap",
        4,
        4,
        20,
        4,
        {{32, 0x00}, {32, 0x04}, {32, 0x18}},
        {{32, 0x00}, {32, 0x04}, {32, 0x14}, {32, 0x18}}},
       {"SwitchedWexelBimRegMap",
        10,
        10,
        27,
        10,
        {{32, 0x644}, {32, 0x680}, {32, 0x688}, {32, 0x68C}, {32, 0x698}, {32, 0x6A4}, {32, 0x604}},
        {{32, 0x644},
         {32, 0x688},
         {32, 0x68C},
         {32, 0x694},
         {32, 0x698},
         {32, 0x6A4},
         {32, 0x600},
         {32, 0x604},
         {32, 0x700}}},
       {"Triggers",
        101,
        101,
        273,
        101,
        join(
            {{{16, 0xA0}, {16, 0xA2}, {16, 0xA4},  {16, 0xA6},  {16, 0xB0},  {16, 0xB2}, {16, 0xB4},
              {16, 0xB6}, {16, 0xB8}, {16, 0xCA},  {16, 0xCC},  {8, 0xCE},   {8, 0xD7},  {16, 0xD8},
              {16, 0xDA}, {32, 0xDC}, {16, 0xE0},  {16, 0xE2},  {32, 0xE4},  {16, 0xF8}, {16, 0xFA},
              {16, 0xFC}, {16, 0xFE}, {16, 0x100}, {16, 0x102}, {16, 0x104}, {8, 0x106}},
             span(8, 0x88, 24),
             span(8, 0xA8, 8),
             span(8, 0xBA, 16),
             span(8, 0xCF, 8),
             span(8, 0xE8, 8),
             span(8, 0xF0, 8)}),
        {{16, 0xDC}, {16, 0xE0}}},
       {"StreamCircuitRegMap", 38, 34, 92, 23,
        join({{{32, 0x818},
               {32, 0x81C},
               {32, 0x820},
               {32, 0x824},
               {32, 0x828},
               {32, 0x82C},
               {32, 0x830},
               {32, 0x840},
               {32, 0x844},
               {32, 0x848}},
              span(32, 0x900, 4, 0x10),
              span(32, 0x904, 4, 0x10),
              span(32, 0x904, 4, 0x10)}),
        join({{{32, 0x814},
               {32, 0x818},
               {32, 0x81C},
               {32, 0x820},
               {32, 0x824},
               {32, 0x828},
               {32, 0x82C},
               {32, 0x830},
               {32, 0x840},
               {32, 0x844},
               {32, 0x848}},
              span(32, 0x900, 4, 0x10),
              span(32, 0x904, 4, 0x10),
              span(32, 0x904, 4, 0x10)})},
       {"DO", 15, 15, 88, 11,
        join({{{8, 0x00},
               {8, 0x02},
               {32, 0x04},
               {32, 0x08},
               {32, 0x10},
               {32, 0x14},
               {32, 0x18},
               {32, 0x24},
               {32, 0x28},
               {32, 0x2C}},
              kTimerFlushes}),
        join({{{32, 0x00}}, kTimerRefreshes})},
       {"OutTimer", 19, 19, 130, 15, kTimerFlushes, kTimerRefreshes},
       {"BoardStyleTestMap",
        6,
        7,
        9,
        6,
        {{32, 0x100}, {32, 0x108}, {32, 0x10C}, {32, 0x110}, {32, 0x140}},
        {{32, 0x100}, {32, 0x104}, {32, 0x10C}, {32, 0x110}, {32, 0x114}, {32, 0x140}}},
       {"QuelvarNisoFpgaRegMap", 94, 94, 221, 94, kNisoFpgaFlushes, kNisoFpgaRefreshes},
       {"Ina231PowerMonitorRegMap", 6, 6, 32, 6, {{32, 0x00}, {32, 0x04}}, span(32, 0x08, 4, 4)},
       {"DcCommonTmx9SourceStreams", 3, 3, 7, 3, {{32, 0x1000}, {32, 0x1004}}, {{32, 0x1004}}},
       {"DcCommonTmx9MeasureStreams", 3, 3, 8, 3, {{32, 0x1104}}, {{32, 0x1100}, {32, 0x1104}}},
       {"Ina231RegMap", 8, 8, 22, 8, {{32, 0}, {32, 5}, {32, 6}, {32, 7}}, span(32, 0, 8)},
       {"RequiredRegs",
        7,
        7,
        12,
        7,
        {{32, 0xD8}, {32, 0xDC}},
        join({span(32, 0xC0, 5, 4), {{32, 0xD8}, {32, 0xDC}}})},
       {"QuelvarIsoChannelRegmap", 315, 315, 1233, 315, isoChannelTraffic(isoChannelFlushWords()),
        isoChannelTraffic(isoChannelRefreshWords())},
       {"QuelvarStateRegmap", 203, 203, 218, 203, stateBankFlushes(0x1800),
        stateBankRefreshes(0x1800)},
       {"QuelvarIsoFpgaRegMap", 163, 167, 411, 163, kIsoFpgaFlushes, kIsoFpgaRefreshes},
   };
}

// Reduces a log to widths and offsets and checks on the way that it holds one kind of access, so a
// flush that also reads is noticed. The caller must have cleared the log since the last operation
// of the other kind.
std::vector<Traffic> traffic(const std::vector<Access>& log, char kind)
{
   std::vector<Traffic> out;
   for (const Access& a : log)
   {
      // Not fatal, so the list stays complete and the comparison that follows can still show where
      // the traffic differs.
      EXPECT_EQ(a.kind, kind);
      out.push_back({a.width, a.offset});
   }
   return out;
}

void expectTraffic(const std::vector<Traffic>& actual, const std::vector<Traffic>& expected,
                   const std::string& what)
{
   // Guards the indexing below. A failure leaves this helper but not the test, which goes on with
   // its next check.
   ASSERT_EQ(actual.size(), expected.size()) << what;
   for (size_t i = 0; i < actual.size(); ++i)
   {
      // The index in the message is the position in the traffic, which tells a swapped order from
      // a wrong offset.
      EXPECT_EQ(actual[i].offset, expected[i].offset) << what << " #" << i;
      EXPECT_EQ(actual[i].width, expected[i].width) << what << " #" << i;
   }
}

// Adds nothing to the kernel-heap fixture; the tests build their own maps, so no soft copy carries
// over from one test to the next.
class WholeMapTest : public qvtest::KernelHeapTest
{
};

// Takes each map through one fixed sequence: unforced flush, forced flush, refresh, mark dirty,
// unforced flush, refresh. The order counts, since each step relies on the dirty state left by the
// one before and on a log cleared in between.
TEST_F(WholeMapTest, CountsAndOrdersOfEveryMap)
{
   std::vector<MapUnderTest> maps = allMaps();
   std::vector<MapCounts> expected = expectedCounts();
   ASSERT_EQ(maps.size(), expected.size());
   for (size_t i = 0; i < maps.size(); ++i)
   {
      MapUnderTest& m = maps[i];
      const MapCounts& e = expected[i];
      // Fatal, because with a shifted row the numbers that follow would be compared with those of
      // another map.
      ASSERT_EQ(m.name, e.name);
      SCOPED_TRACE(m.name);
      const arm::MapDescription& d = m.map->getDescription();
      EXPECT_EQ(d.registerCount, e.records);
      EXPECT_EQ(d.registerIdCount, e.registerIds);
      EXPECT_EQ(d.fieldCount, e.fields);
      // Compared with the same number as the fields: unlike registers, fields have exactly one ID
      // each in these maps.
      EXPECT_EQ(d.fieldIdCount, e.fields);

      // The member of the board-style map has a register outside its window.
      const int64_t refreshCode = m.name == "BoardStyleTestMap" ? -52006 : 0;

      // A new map holds nothing back: an unforced flush writes nothing.
      tStatus status;
      // The reset values in the soft copies count as clean, although the hardware has not received
      // them yet.
      m.map->flushRegMap(false, status);
      EXPECT_TRUE(m.log().empty());

      // A forced one writes every writable register with a soft copy, in order.
      m.map->flushRegMap(true, status);
      expectTraffic(traffic(m.log(), 'W'), e.flushes, "forced flushRegMap");
      EXPECT_EQ(status.getCode(), 0);
      m.clearLog();

      // A status of its own, so that the code expected from the board-style map does not reach the
      // flushes that share the other one.
      tStatus refresh;
      m.map->refreshRegMap(refresh);
      expectTraffic(traffic(m.log(), 'R'), e.refreshes, "refreshRegMap");
      EXPECT_EQ(refresh.getCode(), refreshCode);
      m.clearLog();

      // markDirtyRegMap: an unforced flush then writes the same registers; the read-only
      // records stay dirty until refreshed.
      m.map->markDirtyRegMap();
      // Counts this map's own records. Write-only registers have no soft copy to mark, which is
      // why DO expects 11 of its 15 records and OutTimer 15 of its 19.
      size_t dirty = 0;
      for (uint16_t r = 0; r < d.registerCount; ++r)
      {
         dirty += m.map->getRecord(r).isDirty() ? 1 : 0;
      }
      EXPECT_EQ(dirty, e.softCopies);
      m.map->flushRegMap(false, status);
      expectTraffic(traffic(m.log(), 'W'), e.flushes, "flushRegMap after markDirtyRegMap");
      for (uint16_t r = 0; r < d.registerCount; ++r)
      {
         // The flush cleans what it writes. A read-only record has nothing to send and keeps its
         // mark, and a write-only one was not marked at all.
         const bool readOnly = d.registers[r].access == arm::AccessKind::kRO;
         EXPECT_EQ(m.map->getRecord(r).isDirty(), readOnly) << "record " << r;
      }
      EXPECT_EQ(status.getCode(), 0);
      m.clearLog();
      tStatus again;
      // Reading the hardware replaces the soft copies of the read-only records and so takes away
      // the last marks.
      m.map->refreshRegMap(again);
      for (uint16_t r = 0; r < d.registerCount; ++r)
      {
         EXPECT_FALSE(m.map->getRecord(r).isDirty()) << "record " << r;
      }
      EXPECT_EQ(again.getCode(), refreshCode);
      // The window pointer is null for maps that do not sit on a fake memory window; for these
      // there are no bounds to check.
      EXPECT_TRUE(m.window == nullptr || m.window->outOfBounds.empty());
   }
}

// How many registers (by register ID) each ID operation accepts.
TEST_F(WholeMapTest, RegistersAcceptedByEachOperation)
{
   // Counts per operation, again in the order of allMaps(). IDs reach a map's own registers and
   // not those of its members: the isolated FPGA map accepts 135 flushes, the number of its own
   // words, although its whole-map flush goes on into the channel and the banks. For DO, flush
   // accepts 14 registers and set 10, because the four write-only ones take a flush that does
   // nothing.
   struct Accepted
   {
      const char* name;
      int get, set, read, flush, refresh;
   } expected[] = {
       {"WEXEL", 14, 10, 12, 10, 12},
       {"WEXELDMAChannel", 3, 0, 4, 1, 3},
       {"WEXELConfigPortSPI", 4, 4, 4, 4, 4},
       {"WEXELConfigPortWindow", 2, 2, 2, 2, 2},
       {"IOPort2RegMap", 8, 4, 8, 4, 8},
       {"IsolationPortRegMap", 4, 3, 4, 3, 4},
       {"SwitchedWexelBimRegMap", 10, 7, 9, 7, 9},
       {"Triggers", 101, 99, 2, 99, 2},
       {"StreamCircuitRegMap", 19, 18, 33, 21, 19},
       {"DO", 11, 10, 1, 14, 1},
       {"OutTimer", 15, 11, 4, 15, 4},
       {"BoardStyleTestMap", 6, 4, 5, 4, 5},
       {"QuelvarNisoFpgaRegMap", 94, 48, 76, 48, 76},
       {"Ina231PowerMonitorRegMap", 6, 2, 4, 2, 4},
       {"DcCommonTmx9SourceStreams", 3, 2, 1, 2, 1},
       {"DcCommonTmx9MeasureStreams", 3, 1, 2, 1, 2},
       {"Ina231RegMap", 8, 4, 8, 4, 8},
       {"RequiredRegs", 7, 2, 7, 2, 7},
       {"QuelvarIsoChannelRegmap", 315, 239, 198, 239, 198},
       {"QuelvarStateRegmap", 203, 203, 137, 203, 137},
       {"QuelvarIsoFpgaRegMap", 163, 135, 112, 135, 112},
   };
   std::vector<MapUnderTest> maps = allMaps();
   ASSERT_EQ(maps.size(), sizeof(expected) / sizeof(expected[0]));
   for (size_t i = 0; i < maps.size(); ++i)
   {
      MapUnderTest& m = maps[i];
      const Accepted& e = expected[i];
      ASSERT_EQ(m.name, e.name);
      const arm::MapDescription& d = m.map->getDescription();
      // Plain counters, each raised by one for every register ID that the operation does not
      // refuse.
      int get = 0, set = 0, read = 0, flush = 0, refresh = 0;
      for (uint16_t r = 0; r < d.registerCount; ++r)
      {
         const uint32_t id = d.registers[r].id;
         // Zero marks a record without an ID, which no ID operation can address.
         // StreamCircuitRegMap has 38 records but 34 IDs.
         if (id == 0)
         {
            continue;
         }
         // Runs one operation on a status of its own, so that a refusal cannot spill over into the
         // next call.
         auto accepts = [](auto&& call)
         {
            tStatus status;
            call(status);
            // Only the code for an unknown ID or an unsupported operation counts as a refusal. A
            // call that fails with any other code still counts as accepted.
            return status.getCode() != -52005;
         };
         // Scratch output for get and read; the values are not checked here.
         uint64_t value = 0;
         get += accepts([&](tStatus& s) { m.map->get(id, value, s, 0); });
         set += accepts([&](tStatus& s) { m.map->set(id, 0, s, 0); });
         read += accepts([&](tStatus& s) { m.map->read(id, value, s, 0); });
         flush += accepts([&](tStatus& s) { m.map->flush(id, false, s, 0); });
         refresh += accepts([&](tStatus& s) { m.map->refresh(id, s, 0); });
      }
      // The map's name is added by hand, as this test sets no trace for the loop.
      EXPECT_EQ(get, e.get) << m.name;
      EXPECT_EQ(set, e.set) << m.name;
      EXPECT_EQ(read, e.read) << m.name;
      EXPECT_EQ(flush, e.flush) << m.name;
      EXPECT_EQ(refresh, e.refresh) << m.name;
   }
}

TEST_F(WholeMapTest, ResetValuesReachTheHardwareOnTheFirstForcedFlush)
{
   FakeMemoryWindow window{wexeltools::tTriggersWithOffset<0u>::kWindowMappedSize};
   wexeltools::tTriggersWithOffset<0u> triggers{&window};
   tStatus status;
   // Marking and an unforced flush send the reset values just as a forced flush would, but leave
   // the read-only records dirty, which is checked at the end of this part.
   triggers.markDirtyRegMap();
   triggers.flushRegMap(false, status);
   // 101 records less the two read-only ones. Fatal, because the loop below would also pass on an
   // empty log.
   ASSERT_EQ(window.writes().size(), 99u);
   for (const Access& a : window.writes())
   {
      // Registers not named below reset to zero, so a stray reset value elsewhere in the map fails
      // as well.
      uint64_t expected = 0;
      if (a.offset == 0xD8)
      {
         expected = 0x0D10;
      }
      else if (a.offset == 0xDC)
      {
         // The writable 32-bit register at 0xDC. A read-only 16-bit register shares the offset,
         // and it is the one expected to be dirty below.
         expected = 0x6000;
      }
      else if (a.offset == 0x104)
      {
         expected = 0xD6D8;
      }
      else if (a.offset == 0x106)
      {
         expected = 0x08;
      }
      EXPECT_EQ(a.value, expected) << a;
   }
   EXPECT_TRUE(triggers.Triggers_ReadOnly_DC_Register.isDirty());
   EXPECT_TRUE(triggers.KPL_DI_Register.isDirty());

   FakeFrontEnd port;
   wexeltools::tIsolationPortRegMapWithOffset<0u> isolation{&port};
   isolation.flushRegMap(true, status);
   // Index 1 is the second register in flush order, after the one at 0x00. No marking is needed
   // here, since a forced flush also sends clean soft copies.
   EXPECT_EQ(port.writes()[1], W(32, 0x04, 0x0F000203u));

   FakeMemoryWindow doWindow{tmx9_regmaps::tDO::kWindowMappedSize};
   tmx9_regmaps::tDO digitalOutput{&doWindow, 0, 0, 0xFFFFFFFFu};
   digitalOutput.flushRegMap(true, status);
   // The position follows the DO row of the expected traffic: 0x00, 0x02, 0x04, 0x08, 0x10, 0x14.
   // A writable register added before it would shift the index.
   EXPECT_EQ(doWindow.writes()[5], W(32, 0x14, 0x80));
   // The map's own ten writes come first, so 19 is entry 9 of the timer's list, the 16-bit
   // register at 0x5A.
   EXPECT_EQ(doWindow.writes()[19], W(16, 0x5A, 0x0001));  // the timer's output control
   EXPECT_EQ(status.getCode(), 0);
}

}  // namespace
