// Register and field IDs as the maps hold them, and the generator's refusal of a description
// whose transcribed values disagree with what it derives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <generator_check.h>
#include <qvtest.h>

#include "MapsUnderTest.h"

using namespace regmaps_test;

namespace
{

class IdTest : public qvtest::KernelHeapTest
{
};

// The five bits of the position are reversed and shifted left by one. Position 13 is 01101,
// reversed 10110 or 0x16, and shifted 0x2C.
TEST_F(IdTest, BitPositionReversal)
{
   const uint32_t cases[][2] = {{0, 0x00},  {1, 0x20},  {2, 0x10},  {3, 0x30},
                                {4, 0x08},  {8, 0x04},  {12, 0x0C}, {13, 0x2C},
                                {16, 0x02}, {24, 0x06}, {25, 0x26}, {31, 0x3E}};
   for (const auto& c : cases)
   {
      EXPECT_EQ(arm::reverseBitPosition(c[0]), c[1]) << c[0];
   }
}

// Works out each ID again from the register's key, access kind and field position, then compares
// it with the stored one. The contract tests look registers up by these IDs, so a wrong ID would
// mislead them as well.
TEST_F(IdTest, EveryIdOfEveryMapFollowsTheEncoding)
{
   std::vector<MapUnderTest> maps = allMaps();
   for (MapUnderTest& m : maps)
   {
      const arm::MapDescription& d = m.map->getDescription();
      for (uint16_t r = 0; r < d.registerCount; ++r)
      {
         const arm::RegisterDescription& reg = d.registers[r];
         const bool readOnly =
             reg.access == arm::AccessKind::kRO || reg.access == arm::AccessKind::kDRO;
         // In address-keyed maps the key is the offset, which checks the ID on its own. Board maps
         // have keys unrelated to the offset, so the key is taken from the register ID, and the
         // comparison then covers its upper eight bits.
         const uint32_t key = m.addressKeyed ? reg.offset : (reg.id & 0xFFFFFFu);
         // A record may hold 0 in place of an ID. It is left out of this comparison, but its
         // fields are still checked below.
         if (reg.id != 0)
         {
            // Bit 30 marks read-only registers in address-keyed maps alone: offset 0x700 gives
            // 0xC0000700, while a read-only board register keeps a plain ID such as 0x8045D002.
            EXPECT_EQ(reg.id, 0x80000000u | key | (readOnly && m.addressKeyed ? 0x40000000u : 0))
                << m.name << " record " << r;
         }
         uint32_t previousLsb = 0;
         for (uint16_t i = 0; i < reg.fieldCount; ++i)
         {
            const arm::FieldDescription& f = d.fields[reg.firstField + i];
            // The link has to hold both ways: the register lists the field by range, and the field
            // names its register by index.
            EXPECT_EQ(f.record, r);
            // For fields, bit 30 marks read-only in both kinds of map. A field at bit 4 of key
            // 0x12A4F1 has reversed position 0x08, which gives 0x0812A4F1.
            EXPECT_EQ(f.id,
                      (readOnly ? 0x40000000u : 0) | (arm::reverseBitPosition(f.lsb) << 24) | key)
                << m.name << " record " << r;
            // The first field is exempt because it may start at bit 0, which is not above the
            // initial value of previousLsb.
            EXPECT_TRUE(i == 0 || f.lsb > previousLsb) << m.name << " fields in bit order";
            // The end may equal the register width, as with a 32-bit field at bit 0, but not pass
            // it.
            EXPECT_LE(f.lsb + f.width, reg.width);
            previousLsb = f.lsb;
         }
      }
      // The ID indexes are sorted (the lookups search them).
      for (uint16_t i = 1; i < d.registerIdCount; ++i)
      {
         // The strict comparison also rules out duplicates, which would leave it open which
         // register an ID names.
         EXPECT_LT(d.registerIds[i - 1].id, d.registerIds[i].id) << m.name;
      }
      for (uint16_t i = 1; i < d.fieldIdCount; ++i)
      {
         // Field IDs sort by reversed position first, so this order differs from the bit order
         // checked above.
         EXPECT_LT(d.fieldIds[i - 1].id, d.fieldIds[i].id) << m.name;
      }
   }
}

// ---- the generator ----

const char* const kValidMap = R"(
[map]
class     = tCheckMap
namespace = check
library   = check
header    = check/CheckMap
family    = bridge
access    = memory
version   = 1
one_bit   = flag
window    = 0x0 0x10
counts    = records=2 fields=3 flush=1 refresh=2

[registers]
type    | offset | id         | width | access | keep       | flush | refresh
tCtlReg | 0x4    | 0x80000004 | 32    | rw     | 0xFFFFFFFE | 1st   | 2nd
tStsReg | 0x8    | 0xC0000008 | 32    | ro     |            | no    | 1st

[fields]
register | bits | mask       | id         | type | ops       | strobe
tCtlReg  | 0    | 0x1        | 0x00000004 | 0    | all       | yes
tCtlReg  | 8-15 | 0xFF00     | 0x04000004 | 1    | all       |
tStsReg  | 0-31 | 0xFFFFFFFF | 0x40000008 | 3    | get, read |
)";

// A board map transcribed in word order with its declaration positions apart, both instance
// indexes, a cleared-after-write mask and members named by offset.
const char* const kPositionedMap = R"(
[map]
class     = tPositionedMap
namespace = check
library   = check
header    = check/PositionedMap
family    = board
access    = frontend
version   = 1
one_bit   = flag
members   = offset
counts    = records=4 words=3 shared_words=1 index_differences=2 cleared_fields=1 types=3

[registers]
type     | pos | inst | addr_inst | key      | offset | id         | width | access | clear
tCtlReg  | 1   |      |           | 0x000011 | 0x000  | 0x80000011 | 32    | w      | 0x00000001
tStsReg  | 2   |      |           | 0x000012 | 0x000  | 0x80000012 | 32    | ro     |
tRepReg  | 3   | 1    | 0         | 0x000013 | 0x001  | 0x80000013 | 32    | rw     |
tRepReg  | 0   | 0    | 1         | 0x000014 | 0x002  | 0x80000014 | 32    | rw     |

[fields]
register      | bits | id         | rule      | strobe
tCtlReg       | 0    | 0x00000011 |           | yes
tCtlReg       | 1-7  | 0x20000011 |           |
tStsReg       | 0-31 | 0x40000012 | read-only |
tRepReg@0x001 | 0-31 | 0x00000013 |           |
tRepReg@0x002 | 0-31 | 0x00000014 |           |
)";

const qvtest::Generator kGenerator = {"tools/regmapgen/regmapgen.py", ".regmap"};

// Each test starts from a description the generator accepts and changes one detail at a time, so a
// refusal can be put down to that detail.
class GeneratorTest : public qvtest::KernelHeapTest
{
protected:
   // Runs the generator's check on the descriptions (one start of the interpreter); returns
   // its exit status and its messages.
   static int check(const std::vector<std::string>& texts, std::string* messages)
   {
      return qvtest::runGeneratorCheck(kGenerator, texts, messages);
   }

   // One change of a valid description: the text replaced and the message it must give.
   struct Refusal
   {
      const char* what;
      // The text must match the valid description exactly, column spaces included, and be long
      // enough to pick out the intended place.
      const char* from;
      const char* to;
      // A part of the expected message is enough; it is searched for within the line about the
      // changed description.
      const char* message;
   };

   // The valid description passes; each changed one fails with its message, naming its file.
   // Descriptions in `prefix` go first in the run of the changed ones (a member map's).
   static void expectRefusals(const char* valid, const std::vector<Refusal>& cases,
                              const std::vector<std::string>& prefix = {})
   {
      std::string messages;
      // The unchanged description has to pass first, otherwise the refusals below could come from
      // a fault they all share.
      EXPECT_EQ(check({valid}, &messages), 0) << messages;
      // The changed texts go into one run, because starting the interpreter for each of them would
      // be slow.
      std::vector<std::string> texts = prefix;
      for (const Refusal& c : cases)
      {
         texts.push_back(qvtest::replaceOnce(valid, c.from, c.to));
      }
      // A failing exit status shows only that something was refused, so the loop below looks for a
      // message about each description.
      EXPECT_NE(check(texts, &messages), 0);
      for (size_t i = 0; i < cases.size(); ++i)
      {
         // Descriptions are numbered by their place in the run, so the prefix shifts the cases:
         // with one prefix text, case 0 is description 1.
         const std::string line = qvtest::lineAbout(kGenerator, messages, prefix.size() + i);
         // An empty line means that this description was accepted or not mentioned; the assertion
         // then leaves the helper and prints the whole output.
         ASSERT_FALSE(line.empty()) << cases[i].what << ": " << messages;
         EXPECT_NE(line.find(cases[i].message), std::string::npos) << cases[i].what << ": " << line;
      }
   }
};

// The generator derives these values from the offset, bits and access of each row and compares
// them with the written ones, so a slip in copying is refused rather than built into a map.
TEST_F(GeneratorTest, RefusesTranscribedValuesThatDisagree)
{
   // Some of the sums: bits 8-15 give mask 0xFF00 and reversed position 0x04, so field ID
   // 0x08000004 is wrong. The one strobe is bit 0, so the keep mask must be 0xFFFFFFFE. The 32-bit
   // register at 0x8 ends at 0xC, beyond a window of 0xB bytes.
   expectRefusals(
       kValidMap,
       {
           {"register ID", "0xC0000008 | 32", "0x80000008 | 32", "register ID 0x80000008"},
           {"field ID", "| 0x04000004 |", "| 0x08000004 |", "field ID 0x08000004"},
           {"mask", "| 0xFF00     |", "| 0x7F00     |", "mask 0x7F00"},
           {"field type", "0x04000004 | 1", "0x04000004 | 2", "field type 2"},
           {"operations", "| get, read |", "| all       |", "operations"},
           {"cleared-after-write bits", "0xFFFFFFFE |", "0xFFFFFFFC |", "keep mask 0xFFFFFFFC"},
           {"count", "fields=3", "fields=4", "count fields is 3"},
           {"order", "| 1st   | 2nd", "| 1st   | 3rd", "refresh ordinals"},
           {"window", "window    = 0x0 0x10", "window    = 0x0 0x0B", "beyond the window"},
           {"getter", "| ops       | strobe", "| ops       | getter",
            "getter 'yes' not understood"},
       });
}

// Here rows stand in word order while the pos column gives the declaration order, so a register
// type with two instances can be numbered differently in each.
TEST_F(GeneratorTest, RefusesWordOrderTranscriptionsThatDisagree)
{
   // The tRepReg at 0x1 comes first by address but last by position, so its two indexes are 0 and
   // 1. The other instance is swapped the same way, which makes two index differences. The only
   // strobe is bit 0, so a clear mask of 0x3 covers one bit too many.
   expectRefusals(kPositionedMap,
                  {
                      {"a declaration position twice", "| 3   | 1    |", "| 2   | 1    |",
                       "declaration positions are not 0..3"},
                      {"a word-order index", "| 1    | 0         |", "| 1    | 1         |",
                       "tRepReg at 0x1 is instance 0 in word order, the description gives 1"},
                      {"clear and the strobes", "| 0x00000001", "| 0x00000003",
                       "the strobe fields cover 0x1"},
                      {"a shape count", "index_differences=2", "index_differences=1",
                       "count index_differences is 2"},
                      {"a register by offset", "tRepReg@0x002", "tRepReg@0x003",
                       "no register tRepReg at"},
                  });
}

// A board-family map with the facts of the isolated maps: instances listed out of order, a
// register group, a bit-30 alias whose format hides a strobe that read refuses.
const char* const kValidBoardMap = R"(
[map]
class     = tCheckBoardMap
namespace = check
library   = check
header    = check/CheckBoardMap
family    = board
access    = frontend
version   = 1
one_bit   = flag
counts    = records=3 get_ids=8 set_ids=8 read_ids=7 write_ids=8 aliases=1 typed_fields=1

[registers]
type     | inst | key      | offset | id         | width | access | keep       | alias | group
tWordT   | 1    | 0x000011 | 0x1    | 0x80000011 | 32    | rw     |            |       |
tActionT |      | 0x000012 | 0x2    | 0x80000012 | 32    | rw     | 0xFFFFFFFE | yes   | yes
tWordT   | 0    | 0x000010 | 0x0    | 0x80000010 | 32    | rw     |            |       | yes

[fields]
register  | bits | mask       | id         | type | strobe | read | alias_format | name
tWordT[0] | 0-31 | 0xFFFFFFFF | 0x00000010 | 3    |        |      |              |
tWordT[1] | 0-31 | 0xFFFFFFFF | 0x00000011 | 3    |        |      |              |
tActionT  | 0    | 0x1        | 0x00000012 | 0    | yes    | no   | no           | GoStb
tActionT  | 1-3  | 0xE        | 0x20000012 | 1    |        |      |              |
)";

// Covers facts that the bridge-style description does not have: numbered instances, aliases,
// register groups, fields that read refuses and member maps.
TEST_F(GeneratorTest, RefusesBoardMapFactsThatDisagree)
{
   // The ID counts follow from the rows: three registers, four fields and one alias make 8, and
   // read loses the strobe GoStb, which leaves 7. In the last case the member has words at 0, 1
   // and 2, so a span of 0x2 does not hold the third.
   const std::vector<Refusal> refusals = {
       {"an instance twice", "tWordT   | 0    |", "tWordT   | 1    |", "listed twice"},
       {"instances with a gap", "tWordT   | 0    |", "tWordT   | 2    |", "do not number 0 to 1"},
       {"read refused on a refused register", "| rw     | 0xFFFFFFFE", "| w      | 0xFFFFFFFE",
        "read = no on a field"},
       {"alias format without alias", "| 0xFFFFFFFE | yes   |", "| 0xFFFFFFFE |       |",
        "without alias"},
       {"a group without window", "one_bit   = flag", "one_bit   = flag\nwindowed  = no",
        "register groups need"},
       {"the read IDs", "read_ids=7", "read_ids=8", "count read_ids is 7"},
       {"a word beyond its clamped span",
        "one_bit   = flag",
        "one_bit   = flag\nsubmap = M tCheckBoardMap check/CheckBoardMap "
        "description=description_0.regmap base=0x10 start=0x0 size=0x2 window=clamped "
        "ops=flush",
        "beyond its span 0x2"},
   };
   // The valid map goes first in the run: it is the member description of the clamped case.
   expectRefusals(kValidBoardMap, refusals, {kValidBoardMap});
}

}  // namespace
