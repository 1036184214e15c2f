// The generated trigger-mux tables: the stated rows (PXI and GPIO muxes in line order, the
// five input maps with their shared pairs and dedicated last pair), the look-ups and their
// misses, and the generator refusing descriptions that disagree with the register maps or
// with themselves.

#include <gtest/gtest.h>

#include <string>

#include <generator_check.h>
#include <qv5917_driver_codegen/TriggerMuxTables.h>

namespace
{

using namespace qv5917_driver;
using nQVBRALS100::tStatus;

// Checks the compiled mux tables against literal rows, then asks the look-up functions for the
// same rows back and for ids they must not find. A register id leads to a line number or to an
// input map, and a map turns a signal code into a mux input. The second test does not use those
// tables: it feeds the generator a small description, once intact and then with one edit per case.
constexpr int64_t kIdNotInTable = -1074117888;

TEST(TriggerMuxTablesTest, StatedRowsAndLookUps)
{
   const uint32_t pxi[] = {0x809DAEAB, 0x802E863A, 0x8071C4C7, 0x80F65AD9, 0x80D279BA,
                           0x80A272B7, 0x80065D17, 0x80033879, 0x8056C482};
   // The loop is bounded by the table's count but also indexes the nine literals above, so a
   // different count must stop the test here.
   ASSERT_EQ(kPxiTriggerMuxCount, 9u);
   for (uint32_t line = 0; line < kPxiTriggerMuxCount; ++line)
   {
      EXPECT_EQ(kPxiTriggerMuxRegisterIds[line], pxi[line]);
      EXPECT_EQ(kPxiTriggerMuxTerminals[line], 21 + line);
      EXPECT_EQ(pxiTriggerLineOfMux(pxi[line]), static_cast<int32_t>(line));
      // Each line look-up knows only its own kind of mux and answers -1 for the other, since 0 is
      // a valid line.
      EXPECT_EQ(gpioTriggerLineOfMux(pxi[line]), -1);
   }
   const uint32_t gpio[] = {0x80AD709E, 0x80ECA3D6, 0x806F6E24, 0x80422DC0};
   ASSERT_EQ(kGpioTriggerMuxCount, 4u);
   for (uint32_t line = 0; line < kGpioTriggerMuxCount; ++line)
   {
      EXPECT_EQ(gpioTriggerLineOfMux(gpio[line]), static_cast<int32_t>(line));
      EXPECT_EQ(kGpioTriggerMuxTerminals[line], 31 + line);
      EXPECT_EQ(pxiTriggerLineOfMux(gpio[line]), -1);
      EXPECT_EQ(findTriggerMuxInputMap(gpio[line]), nullptr);
   }

   // Signal code, then input. Inputs run from 1 to 28 without a gap, leaving 0 for the dedicated
   // pair, but codes are not in ascending order: 304 takes input 18, between 298 and 299.
   const uint32_t shared[28][2] = {
       {0, 1},     {1, 2},     {18, 3},    {281, 4},   {282, 5},   {283, 6},   {284, 7},
       {285, 8},   {286, 9},   {287, 10},  {288, 11},  {289, 12},  {292, 13},  {295, 14},
       {296, 15},  {297, 16},  {298, 17},  {304, 18},  {299, 19},  {300, 20},  {301, 21},
       {302, 22},  {303, 23},  {305, 24},  {306, 25},  {307, 26},  {308, 27},  {310, 28}};
   struct MapRow
   {
      uint32_t terminal;
      uint32_t registerId;
      uint32_t dedicatedCode;
   } maps[] = {{39, 0x80EF3D7C, 256}, {40, 0x80BE5675, 257}, {41, 0x80E22859, 258},
               {42, 0x8012C0C5, 259}, {43, 0x80A400BD, 260}};
   ASSERT_EQ(kTriggerMuxInputMapCount, 5u);
   for (uint32_t m = 0; m < 5; ++m)
   {
      SCOPED_TRACE(maps[m].terminal);
      const tavik_shared::TriggerMuxInputMap* map = findTriggerMuxInputMap(maps[m].registerId);
      // Compares addresses: the look-up returns the table's own element. Stopping here also keeps
      // a null result from being dereferenced below.
      ASSERT_EQ(map, &kTriggerMuxInputMaps[m]);
      EXPECT_EQ(map->terminal(), maps[m].terminal);
      // The 28 shared pairs plus the map's own dedicated pair, which comes last.
      ASSERT_EQ(map->pairCount(), 29u);
      for (uint32_t p = 0; p < 28; ++p)
      {
         EXPECT_EQ(map->pair(p).signalCode, shared[p][0]);
         EXPECT_EQ(map->pair(p).input, shared[p][1]);
      }
      EXPECT_EQ(map->pair(28).signalCode, maps[m].dedicatedCode);
      EXPECT_EQ(map->pair(28).input, 0u);
      tStatus status;
      EXPECT_EQ(map->dedicatedInput(status), 0);
      EXPECT_EQ(map->signalToInput(maps[m].dedicatedCode, status), 0);
      EXPECT_EQ(map->signalToInput(304, status), 18);
      EXPECT_EQ(status.getCode(), 0);
      // Another mux's dedicated code is not in this map.
      EXPECT_EQ(map->signalToInput(maps[(m + 1) % 5].dedicatedCode, status), 0);
      // The miss returned 0, which is also the dedicated input, so only the status tells the two
      // apart. It is checked after the successful look-ups because they share this status object.
      // For the last map the modulo wraps to the first map's code, 256.
      EXPECT_EQ(status.getCode(), kIdNotInTable);
   }
   EXPECT_EQ(findTriggerMuxInputMap(0x806D82A8), nullptr);
}

// A copy of the committed description with one change.
std::string description()
{
   // Small but consistent: pairs=3 counts the two shared pairs and the dedicated one, and their
   // inputs cover 0 to 2. The edits below match this text literally, column spacing included, so
   // realigning a row means changing them too.
   return R"(
[table]
namespace = test_tables
header    = test_tables/TriggerMuxTables
map.iso_fpga    = dep_mirror/deps/qv5917_regMaps_mock/regmaps/QuelvarIsoFpgaRegMap.regmap
map.iso_channel = dep_mirror/deps/qv5917_regMaps_mock/regmaps/Quelvar_QuelvarIsoChannelRegmap.regmap
mux_type  = tOccurrenceMuxConfigRegType
counts    = pxi_muxes=2 gpio_muxes=1 input_maps=1 pairs=3
[pxi_muxes]
terminal | map      | register id
21       | iso_fpga | 0x809DAEAB
22       | iso_fpga | 0x802E863A
[gpio_muxes]
terminal | map      | register id
31       | iso_fpga | 0x80AD709E
[shared_pairs]
signal code | input
0           | 1
281         | 2
[input_maps]
terminal | map         | register id | signal code | input
39       | iso_channel | 0x80EF3D7C  | 256         | 0
[signal_codes]
signal codes | terminals
0            | 2
281-310      | 35-64
256-260      | 65-69
)";
}

TEST(TriggerMuxTablesTest, GeneratorRefusesDescriptionsThatDisagree)
{
   const qvtest::Generator generator{"tools/routetablegen/routetablegen.py", ".routetable"};
   std::string messages;
   ASSERT_EQ(qvtest::runGeneratorCheck(generator, {description()}, &messages), 0) << messages;
   // Each edit breaks one rule. Input 3 in place of 2 leaves the set 0, 1, 3; code 280 lies just
   // outside the listed range 281-310; the repeated register is the one already used by the PXI
   // row of terminal 21.
   struct Case
   {
      const char* what;
      const char* from;
      const char* to;
      const char* message;
   } cases[] = {
       {"an ID that is no mux of the map", "22       | iso_fpga | 0x802E863A",
        "22       | iso_fpga | 0x80ECA3D7", "no mux configuration register"},
       {"a channel mux named in the FPGA map", "39       | iso_channel",
        "39       | iso_fpga   ", "no mux configuration register"},
       {"a stated count", "pairs=3", "pairs=4", "pairs=4 stated, 3 found"},
       {"inputs with a gap", "281         | 2", "281         | 3", "not exactly 0 to 2"},
       {"a code of no source", "281         | 2", "280         | 2", "no source's code"},
       {"a register twice", "31       | iso_fpga | 0x80AD709E", "31       | iso_fpga | 0x809DAEAB",
        "appears twice"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      // Emptied so that text left from the previous case cannot satisfy the search below.
      messages.clear();
      EXPECT_NE(qvtest::runGeneratorCheck(
                    generator, {qvtest::replaceOnce(description(), c.from, c.to)}, &messages),
                0);
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
   }
}

}  // namespace
