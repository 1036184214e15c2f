// The call-interface generator refuses a description whose transcribed values disagree with
// what it recomputes (codes, offsets, sizes, counts, lists, the two interfaces' agreement).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qvtest.h"

namespace
{

namespace fs = std::filesystem;

// Runs callgen.py in check-only mode as a child process and judges it by its exit status and
// captured output. The fixture reads the two JSON descriptions from the source tree, and run()
// writes the pair it is given into a temporary directory for the generator to read. One test
// passes both texts unchanged, the other changes one of them per case through replaced(). The
// files in the source tree are read but not written.
const fs::path kRoot = QV_SOURCE_ROOT;
const fs::path kDescriptions = kRoot / "source/qv5917_driver/callInterfaces";

// Gives an empty string when the file cannot be opened; SetUp turns that into a failure.
std::string readFile(const fs::path& path)
{
   std::ifstream f(path);
   std::stringstream s;
   s << f.rdbuf();
   return s.str();
}

class CallgenTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      // The test's name is part of the path, so different tests of this fixture running in
      // parallel do not overwrite each other's descriptions.
      dir_ = fs::temp_directory_path() /
             ("callgen_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::create_directories(dir_);
      main_ = readFile(kDescriptions / "qv5917.json");
      cooling_ = readFile(kDescriptions / "pxiCooling.json");
      // A fatal failure here skips the test body, while TearDown still runs and removes the
      // directory.
      ASSERT_FALSE(main_.empty());
      ASSERT_FALSE(cooling_.empty());
   }
   void TearDown() override
   {
      fs::remove_all(dir_);
      qvtest::KernelHeapTest::TearDown();
   }

   // Runs the generator's check on the (edited) descriptions; returns its exit status and
   // puts its error output into output.
   int run(const std::string& mainText, const std::string& coolingText, std::string* output)
   {
      // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
      // file before the generator opens it.
      std::ofstream(dir_ / "qv5917.json") << mainText;
      std::ofstream(dir_ / "pxiCooling.json") << coolingText;
      // The pipe carries standard output alone, so 2>&1 is needed to bring the refusal messages
      // into output.
      const std::string command = std::string(QV_PYTHON) + " " +
                                  (kRoot / "tools/callgen/callgen.py").string() +
                                  " --check-only --main " + (dir_ / "qv5917.json").string() +
                                  " --cooling " + (dir_ / "pxiCooling.json").string() + " 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      // Both tests fail on this path: -1 is not the 0 of an accepted pair, and output stays empty,
      // so no refusal message is found in it.
      if (pipe == nullptr)
      {
         return -1;
      }
      char buffer[512];
      output->clear();
      // Reads up to 511 characters at a time until the child closes its end; longer lines are
      // joined again by appending.
      while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
      {
         *output += buffer;
      }
      // This is the wait status, not the bare exit code: on Linux an exit code of 1 arrives as
      // 256. The tests compare it with 0 alone.
      return pclose(pipe);
   }

   // Edits the first occurrence only. If from is absent, the test is marked failed and the text
   // comes back unchanged, so a case that no longer matches the description is noticed.
   static std::string replaced(std::string text, const std::string& from, const std::string& to)
   {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos)
      {
         text.replace(at, from.size(), to);
      }
      return text;
   }

   fs::path dir_;
   std::string main_;
   std::string cooling_;
};

TEST_F(CallgenTest, AcceptsTheCommittedDescriptions)
{
   std::string output;
   EXPECT_EQ(run(main_, cooling_, &output), 0) << output;
}

TEST_F(CallgenTest, RefusesTranscriptionsThatDisagree)
{
   // Each edit breaks one rule. In the offset case a u32 at +20 takes four bytes, so the u8 after
   // it belongs at +24, and stating +28 must be refused.
   const struct
   {
      const char* what;
      bool inMain;
      // Has to be long enough for its first match to be the intended place; the gate level case
      // therefore includes the input line that follows the level.
      const char* from;
      const char* to;
      const char* message;
   } cases[] = {
       {"code", true, "\"0x00208101\"", "\"0x00208111\"", "group, number and direction make"},
       {"offset", true, "\"+20 u32 value\", \"+24 u8 force\"",
        "\"+20 u32 value\", \"+28 u8 force\"", "its type places it at +24"},
       {"block size", true, "\"in\": 56", "\"in\": 52", "its members make 56"},
       {"calls per group", true, "\"calls\": 23", "\"calls\": 22", "states 22 calls"},
       {"numbers used", true, "\"0x00-0x08, 0x0A-0x0B\"", "\"0x00-0x0B\"", "numbersUsed names"},
       {"unsupported flag", true, "\"name\": \"readDAC\",\n         \"unsupported\": true,",
        "\"name\": \"readDAC\",", "unsupported"},
       {"in/out member", true, "\"+0 u32 conflictCount inout\"", "\"+0 u32 conflictCount\"",
        "in/out members"},
       {"status last", true, "\"+0 u32 version\", \"+4 i32 status\"",
        "\"+0 i32 status\", \"+4 u32 version\"", "does not end with 'i32 status'"},
       {"gate level", true,
        "\"level\": 9,\n         \"in\": 16, \"input\": [\"+0 u64 bufferAddress",
        "\"level\": 7,\n         \"in\": 16, \"input\": [\"+0 u64 bufferAddress", "gate level 7"},
       {"cooling agreement", false, "\"out\": 8, \"output\": [\"+0 u32 coolingMode\"",
        "\"out\": 8, \"output\": [\"+0 u32 mode\"", "differs from the main interface"},
       {"direction", false, "\"direction\": \"read\"", "\"direction\": \"write\"",
        "group, number and direction make"},
       {"gate level names", true, "\"9\": \"kIsoObjects\", ", "", "gate level 9 is not one of"},
       {"check before the gate", true, "{\"member\": \"mode\", \"notIn\"",
        "{\"member\": \"modes\", \"notIn\"", "names an input member"},
       {"refused result", true, "\"name\": \"getConnectedAccessory\", \"refusedResult\": 1",
        "\"name\": \"getConnectedAccessory\", \"refusedResult\": true", "refusedResult"},
       {"forward service", true, "{\"service\": \"cooling\"}", "{\"service\": \"coolers\"}",
        "a key of device.services"},
       {"forward argument", true, "\"subroutineId\", \"microseconds",
        "\"subroutineIds\", \"microseconds", "is not an input member"},
       {"adapter argument", true, "\"microseconds(timeout)\"", "\"microseconds(timeouts)\"",
        "takes input members or the call"},
       {"check member", true, "{\"check\": \"checkSensor\", \"of\": \"sensor\"}",
        "{\"check\": \"checkSensor\", \"of\": \"sensors\"}", "a check is"},
   };
   for (const auto& k : cases)
   {
      // The other description stays as committed, so a disagreement between the two comes from
      // this one edit.
      const std::string mainText = k.inMain ? replaced(main_, k.from, k.to) : main_;
      const std::string coolingText = k.inMain ? cooling_ : replaced(cooling_, k.from, k.to);
      std::string output;
      EXPECT_NE(run(mainText, coolingText, &output), 0) << k.what;
      EXPECT_NE(output.find(k.message), std::string::npos) << k.what << ":\n" << output;
   }
}

}  // namespace
