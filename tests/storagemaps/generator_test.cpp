// The storage-map generator refuses transcribed values that disagree with what it derives.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <qvtest.h>

namespace
{

// The root comes from the build's QV_SOURCE_ROOT macro. No trailing slash is needed, because
// check() appends a path that begins with one.
std::string repositoryRoot()
{
   return QV_SOURCE_ROOT;
}

// A map the generator accepts, and the base for the edits in the test below. Its rows leave no
// gap: values starts at 0xC and takes 16 bytes, so table starts at 0x1C, and two elements of 8
// bytes bring the end to the stated 0x2C. Edits find their target by exact text, so a change in
// spacing here can break a case.
const char* const kMap = R"(# A small map.
[map]
class = CheckStorageMap
namespace = check
library = check
header = check/CheckStorageMap
size = 0x100
version = 1.0.0d2
oldest = 1.0.0d1
checksum = yes
counts = fields 5 accessors 14 end 0x2C

[fields]
offset | field | type | count | bytes | accessors
0x0 | checksum | 12 | 1 | 4 | get
0x4 | mapVersion | 5 | 1 | 4 | scalar
0x8 | oldestCompatibleMapVersion | 5 | 1 | 4 | scalar
0xC | values | 0 | 1 | 16 | scalar
0x1C | table | 10 | 2 | 8 | none
)";

// Two rows of one class lie back to back, 0x0 + 0x100 = 0x100 and 0x100 + 0x100 = 0x200, the
// stated end. Only Second is checked, hence checked_bytes 0x100. The name under descriptions has
// to equal the file name that check() gives the map.
const char* const kSet = R"([set]
class = CheckMaps
namespace = check
library = check
header = check/CheckMaps
window_size = 0x1000
counts = maps 2 checksummed 2 end 0x200 checks 1 checked_bytes 0x100

[descriptions]
CheckStorageMap.storagemap

[maps]
row | name | class | offset | size | version | oldest | checksum
1 | First | check::CheckStorageMap | 0x0 | 0x100 | 1.0.0d2 | 1.0.0d1 | yes
2 | Second | check::CheckStorageMap | 0x100 | 0x100 | 1.0.0d2 | 1.0.0d1 | yes

[checks]
order | name | lowest | highest | through
1 | Second | 1.0.0d1 | 1.0.0d2 | map
)";

class StorageMapGeneratorTest : public qvtest::KernelHeapTest
{
protected:
   // Runs the generator's check on a set and its one map in a folder of its own; returns the
   // exit status and the messages.
   int check(const std::string& set, const std::string& map, std::string* messages)
   {
      // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
      // and holds the real folder name afterwards.
      std::string pattern = ::testing::TempDir() + "/storagemapgen_check_XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr)
      {
         ADD_FAILURE() << "no temporary folder";
         return -1;
      }
      const std::string dir = pattern;
      const std::vector<std::string> files = {
          dir + "/Check.storagemapset", dir + "/CheckStorageMap.storagemap", dir + "/messages.txt"};
      // Each stream is a temporary that closes at the end of its statement, so both files are
      // complete on disk before the generator starts.
      std::ofstream(files[0]) << set;
      std::ofstream(files[1]) << map;
      // Standard error is redirected after standard output, so both end up in the one messages
      // file.
      const std::string command = std::string(QV_PYTHON) + " " + repositoryRoot() +
                                  "/tools/storagemapgen/storagemapgen.py --check-only --set " +
                                  files[0] + " > " + files[2] + " 2>&1";
      // The result is the raw value of std::system, which need not equal the exit code. Callers
      // compare it only with zero.
      const int rc = std::system(command.c_str());
      std::ifstream in(files[2]);
      messages->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      for (const std::string& file : files)
      {
         std::remove(file.c_str());
      }
      // rmdir removes only an empty folder, so the three files have to go first.
      rmdir(dir.c_str());
      return rc;
   }

   // Replaces the first occurrence only. When the text is missing, the test is marked failed and
   // the input comes back unchanged, so a stale case can't pass unnoticed.
   static std::string replace(std::string text, const std::string& from, const std::string& to)
   {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return at == std::string::npos ? text : text.replace(at, from.size(), to);
   }
};

TEST_F(StorageMapGeneratorTest, RefusesTranscribedValuesThatDisagree)
{
   std::string messages;
   // The unedited pair has to be accepted first. Otherwise a refusal below could come from the
   // base text and not from the one edit.
   ASSERT_EQ(check(kSet, kMap, &messages), 0) << messages;
   struct Case
   {
      const char* what;
      bool inSet;
      const char* from;
      const char* to;
      const char* message;
   };
   // Each case makes one edit that contradicts the rest. In the first, table moves to 0x20 while
   // values still ends at 0xC + 16 = 0x1C, so the message names 0x1c.
   const Case cases[] = {
       {"gap between fields", false, "0x1C | table", "0x20 | table", "previous field ends at 0x1c"},
       {"element size of the type", false, "| 0 | 1 | 16 |", "| 0 | 1 | 8 |", "type code 0 has 16"},
       {"accessors", false, "| 2 | 8 | none", "| 2 | 8 | array", "derived 'none'"},
       {"stated field count", false, "fields 5", "fields 6", "fields is 0x5"},
       {"fields beyond the size", false, "size = 0x100", "size = 0x20", "beyond the map's size"},
       {"header fields", false, "0x8 | oldestCompatibleMapVersion | 5", "0x8 | oldest | 5",
        "starts with oldestCompatibleMapVersion"},
       {"maps not back to back", true, "2 | Second | check::CheckStorageMap | 0x100",
        "2 | Second | check::CheckStorageMap | 0x180", "previous map ends at 0x100"},
       {"size of the class", true, "0x0 | 0x100 |", "0x0 | 0x200 |", "the class has 0x100"},
       {"versions of the class", true, "0x0 | 0x100 | 1.0.0d2", "0x0 | 0x100 | 1.0.0d3",
        "the class has 1.0.0d2"},
       {"checked bytes", true, "checked_bytes 0x100", "checked_bytes 0x200",
        "checked_bytes is 0x100"},
       {"accepted range upside down", true, "1.0.0d1 | 1.0.0d2 | map", "1.0.0d2 | 1.0.0d1 | map",
        "lowest accepted version above the highest"},
   };
   for (const Case& c : cases)
   {
      const std::string set = c.inSet ? replace(kSet, c.from, c.to) : kSet;
      const std::string map = c.inSet ? kMap : replace(kMap, c.from, c.to);
      EXPECT_NE(check(set, map, &messages), 0) << c.what;
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << ": " << messages;
      // The message must also carry the name of the edited file, followed by a colon, so that an
      // error found in the set is not reported against the map.
      EXPECT_NE(messages.find(c.inSet ? "Check.storagemapset:" : "CheckStorageMap.storagemap:"),
                std::string::npos)
          << c.what << ": " << messages;
   }
}

}  // namespace
