// The generated error tables: the error map's look-ups in both directions, the three
// error-to-mux-input maps with their counts, look-ups and misses, and the generator's
// refusal of descriptions whose stated values disagree with what it derives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qv5917_driver_codegen/ErrorMap.h>
#include <qv5917_driver_codegen/IsoBoardErrorMuxInputMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <generator_check.h>
#include <qvtest.h>

namespace
{

using nQVBRALS100::tStatus;

// The code errorToInput and inputToError put in the status for a key they don't hold. The error
// map has no such answer: a missing key there is an assertion failure.
constexpr int64_t kNotInTable = -1074117888;

// Googletest builds a new fixture for each test, so no test sees maps another one used. The maps
// are const: only their const look-ups can be called.
class ErrorTablesTest : public qvtest::KernelHeapTest
{
protected:
   const qv5917_driver_codegen::ErrorMap errorMap;
   const qv5917_driver::NisoBoardErrorMuxInputMap niso;
   const qv5917_driver::IsoBoardErrorMuxInputMap isoBoard;
   const qv5917_driver::IsoChannelErrorMuxInputMap isoChannel;
};

TEST_F(ErrorTablesTest, ErrorMapTranslatesBothWaysAndCodesMapBackToTheirFirstId)
{
   // These two counts are compared with the rows below: 15 rows, one for each code, with 36 IDs
   // between them.
   EXPECT_EQ(errorMap.getPrivateIdCount(), 36);
   EXPECT_EQ(errorMap.getPublicCodeCount(), 15);

   // Every listed ID, in the order of the table, with its code.
   const struct
   {
      // The order within a row matters: the first ID is the one its code maps back to, and it need
      // not be the smallest. The last row starts with 689 although it also holds 559.
      std::vector<uint16_t> ids;
      int32_t code;
   } rows[] = {
       {{774}, -1074118456},
       {{775, 778}, -1074118457},
       {{777}, -1074118477},
       {{770}, -1074118561},
       {{771}, -1074118504},
       {{662, 674}, -1074118448},
       {{664, 676}, -1074118447},
       {{666, 678}, -1074118446},
       {{667, 679}, -1074118445},
       {{668, 680}, -1074118444},
       {{670, 682}, -1074118443},
       {{672, 684}, -1074118442},
       {{673, 685}, -1074118441},
       {{663, 665, 669, 671, 675, 677, 681, 683}, -1074116970},
       {{689, 691, 692, 690, 687, 559}, -1074116987},
   };
   // Counts the IDs looked up. No ID is repeated in the rows, so reaching the map's own count of
   // 36 shows that the rows leave none of its IDs out.
   size_t ids = 0;
   for (const auto& row : rows)
   {
      for (uint16_t id : row.ids)
      {
         EXPECT_TRUE(errorMap.hasPrivate(id)) << id;
         EXPECT_EQ(errorMap.privateToPublic(id), row.code) << id;
         ++ids;
      }
      EXPECT_TRUE(errorMap.hasPublic(row.code));
      EXPECT_EQ(errorMap.publicToPrivate(row.code), row.ids.front()) << row.code;
   }
   EXPECT_EQ(ids, 36u);

   EXPECT_EQ(errorMap.publicToPrivate(-1074116970), 663);  // not 683
   // Mostly near misses: 560 follows 559, 686 and 688 enclose 687, and 693 follows 692. 0 and
   // 0xFFFF are the ends of the ID type.
   for (uint16_t id : {0, 16, 560, 641, 686, 688, 693, 768, 769, 772, 773, 776, 0xFFFF})
   {
      EXPECT_FALSE(errorMap.hasPrivate(id)) << id;
   }
   for (int32_t code : {0, -1, -1074116981, -1074118455, -1074118440})
   {
      EXPECT_FALSE(errorMap.hasPublic(code)) << code;
   }
}

TEST_F(ErrorTablesTest, MissingKeysOfTheErrorMapAreAssertionFailures)
{
   std::string text;
   // A caller that isn't sure of its key has to ask hasPrivate or hasPublic first, since these
   // look-ups have no status to report a miss in.
   EXPECT_TRUE(qvtest::haltsOnce([&] { (void)errorMap.privateToPublic(560); }, &text));
   EXPECT_NE(text.find("ASSERT(iter != privateToPublicErrorMap.end())"), std::string::npos);
   EXPECT_TRUE(qvtest::haltsOnce([&] { (void)errorMap.publicToPrivate(-1); }, &text));
   EXPECT_NE(text.find("ASSERT(iter != publicToPrivateErrorMap.end())"), std::string::npos);
}

TEST_F(ErrorTablesTest, InputMapsHoldTheirRunsBothWays)
{
   // Consecutive IDs on consecutive inputs, both ends included. {645, 656, 3} puts 645 on input 3
   // and 656 on input 14; the next run, {658, 685, 15}, carries on at input 15, and 657 comes only
   // at 43.
   struct Run
   {
      uint16_t firstId, lastId;
      uint8_t firstInput;
   };
   const struct
   {
      const char* name;
      const tavik_shared::ErrorMuxInputMapInterface& map;
      uint64_t entries;
      std::vector<Run> runs;
   } maps[] = {
       {"niso board",
        niso,
        59,
        {{16, 16, 0},
         {641, 642, 1},
         {645, 656, 3},
         {658, 685, 15},
         {657, 657, 43},
         {686, 697, 44},
         {644, 644, 56},
         {643, 643, 57},
         {698, 698, 58}}},
       {"iso board",
        isoBoard,
        65,
        {{513, 515, 0},
         {527, 543, 3},
         {516, 516, 20},
         {526, 526, 21},
         {567, 574, 22},
         {544, 566, 30},
         {577, 577, 53},
         {517, 525, 54},
         {576, 576, 63},
         {575, 575, 64}}},
       {"iso channel",
        isoChannel,
        10,
        {{774, 775, 0}, {769, 772, 2}, {776, 776, 6}, {773, 773, 7}, {777, 778, 8}}},
   };
   for (const auto& m : maps)
   {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(m.map.getNumberOfInputs(), m.entries);
      uint64_t entries = 0;
      // One status serves the whole map: an error stays in it, so the single check after the runs
      // covers every look-up.
      tStatus status;
      for (const Run& run : m.runs)
      {
         // The counter is 16 bits wide, so a run ending at 65535 would never leave this loop. The
         // highest ID used here is 778.
         for (uint16_t id = run.firstId; id <= run.lastId; ++id, ++entries)
         {
            // For ID 650 in the run {645, 656, 3} this gives 3 + (650 - 645) = 8.
            const uint8_t input = static_cast<uint8_t>(run.firstInput + (id - run.firstId));
            EXPECT_TRUE(m.map.contains(id, status)) << id;
            EXPECT_EQ(m.map.errorToInput(id, status), input) << id;
            EXPECT_EQ(m.map.inputToError(input, status), id) << +input;
         }
      }
      EXPECT_EQ(status.getCode(), 0);
      // With the round trips above, an equal count shows that the runs cover the whole map and
      // that no input is left over.
      EXPECT_EQ(entries, m.entries);
   }
}

TEST_F(ErrorTablesTest, InputMapMissesAnswerNotInTableAndZero)
{
   struct Case
   {
      const char* what;
      const tavik_shared::ErrorMuxInputMapInterface& map;
      uint16_t id;
      // 59, 65 and 10 equal the entry counts of their maps, so each is the first input past the
      // end; 255 is the largest the type can hold.
      uint8_t input;
   } cases[] = {
       {"channel id 768", isoChannel, 768, 10},
       {"channel id 779", isoChannel, 779, 255},
       {"niso id of the iso board", niso, 513, 59},
       {"iso id of the niso board", isoBoard, 16, 65},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      // Asked before errorToInput on the same status, because that look-up leaves an error there
      // and contains then answers false without searching.
      EXPECT_FALSE(c.map.contains(c.id, status));
      EXPECT_EQ(status.getCode(), 0);
      // 0 is also a real input (774 is on input 0 of the channel map), so only the status tells a
      // miss from a hit.
      EXPECT_EQ(c.map.errorToInput(c.id, status), 0);
      EXPECT_EQ(status.getCode(), kNotInTable);
      // A second status, because the first already holds the expected code and would hide an
      // inputToError that sets nothing.
      tStatus byInput;
      EXPECT_EQ(c.map.inputToError(c.input, byInput), 0);
      EXPECT_EQ(byInput.getCode(), kNotInTable);
   }

   // contains does not search on an incoming error; the look-ups set their code but keep the
   // error already there.
   tStatus earlier;
   earlier.setCode(-7, "qv5917_driver", "test", 1);
   // 773 is in the map, on input 7, so false from contains means absent only when the status came
   // in without an error.
   EXPECT_FALSE(isoChannel.contains(773, earlier));
   EXPECT_EQ(isoChannel.errorToInput(773, earlier), 7);
   EXPECT_EQ(isoChannel.errorToInput(768, earlier), 0);
   EXPECT_EQ(isoChannel.inputToError(0, earlier), 774);
   EXPECT_EQ(earlier.getCode(), -7);
}

// ---- the generator ----

const char* const kValidErrorMap = R"(
[table]
kind      = error_map
class     = CheckMap
namespace = check
header    = check/CheckMap
counts    = private_ids=4 public_codes=2

[pairs]
order | private ids | public code
1     | 700         | -1000
2-4   | 703, 701, 702 | -2000

[reverse]
public code | private id
-2000       | 703
)";

// Four entries on inputs 0 to 3: 700 to 702 take 0 to 2 and 16 takes 3. The ID ranges may be wider
// than the runs: 703 to 710 are allowed but unused.
const char* const kValidInputMap = R"(
[table]
kind      = mux_input_map
class     = CheckInputs
namespace = check
header    = check/CheckInputs
id_ranges = 16, 700-710
counts    = entries=4

[runs]
error ids | mux inputs
16        | 3
700-702   | 0-2
)";

const qvtest::Generator kGenerator = {"tools/errortablegen/errortablegen.py", ".errtable"};

class GeneratorTest : public qvtest::KernelHeapTest
{
protected:
   // Runs the generator's check on the descriptions (one start of the interpreter); returns
   // its exit status and its messages.
   static int check(const std::vector<std::string>& texts, std::string* messages)
   {
      return qvtest::runGeneratorCheck(kGenerator, texts, messages);
   }
};

TEST_F(GeneratorTest, RefusesStatedValuesThatDisagree)
{
   // Each case makes one edit to a valid description, from becoming to, and names a part of the
   // message expected. In "order gap" 3-5 follows 1, so 2 is missing; in "input gap" ID 16 moves
   // to input 4 and leaves 3 unused.
   struct Case
   {
      const char* what;
      const char* base;
      const char* from;
      const char* to;
      const char* message;
   } cases[] = {
       {"code count", kValidErrorMap, "public_codes=2", "public_codes=1", "public_codes: stated 1"},
       {"id count", kValidErrorMap, "private_ids=4", "private_ids=5", "private_ids: stated 5"},
       {"reverse id", kValidErrorMap, "-2000       | 703", "-2000       | 701", "maps back to 703"},
       {"shared code unstated", kValidErrorMap, "-2000       | 703", "-1000       | 700",
        "must state the shared codes"},
       {"order gap", kValidErrorMap, "2-4   |", "3-5   |", "does not follow"},
       {"repeated id", kValidErrorMap, "703, 701", "700, 701", "already at"},
       {"positive code", kValidErrorMap, "| -1000", "| 1000", "not a negative"},
       {"entry count", kValidInputMap, "entries=4", "entries=3", "entries: stated 3"},
       {"run lengths", kValidInputMap, "700-702   | 0-2", "700-702   | 0-1", "3 error ids"},
       {"input gap", kValidInputMap, "16        | 3", "16        | 4", "not exactly 0 to 3"},
       {"id range", kValidInputMap, "16, 700-710", "700-710", "outside the block's id ranges"},
   };
   std::string messages;
   // The unedited descriptions must pass first, so that each refusal below is due to its edit.
   EXPECT_EQ(check({kValidErrorMap, kValidInputMap}, &messages), 0) << messages;

   std::vector<std::string> texts;
   for (const Case& c : cases)
   {
      // Keeps the order of the cases: index i below stands for both the text and its case.
      texts.push_back(qvtest::replaceOnce(c.base, c.from, c.to));
   }
   // The exit status speaks for the whole batch; the loop below checks that each description was
   // refused, and for the expected reason.
   EXPECT_NE(check(texts, &messages), 0);
   for (size_t i = 0; i < texts.size(); ++i)
   {
      // Each description's error names its file.
      const std::string line = qvtest::lineAbout(kGenerator, messages, i);
      ASSERT_FALSE(line.empty()) << cases[i].what << ": " << messages;
      EXPECT_NE(line.find(cases[i].message), std::string::npos) << cases[i].what << ": " << line;
   }
}

}  // namespace
