// Version suffixes of looked-up names and the version checks of the registrations.

#include <string>

#include "dispatcher_fixture.h"

namespace
{

using namespace regitools_test;

TEST_F(DispatcherTest, VersionSuffixAndVersionChecks)
{
   Versioned map{"4.6.0f106", "4.2.0f10", 1};
   Plain window{2};
   Plain raw{3};
   VersionedDispatcher maps;
   PlainDispatcher windows;
   tStatus status;
   maps.add("Triggers", map, status);
   windows.add("flashWindow", window, status);
   windows.add("raw_Window", raw, status);
   ASSERT_EQ(status.getCode(), 0);

   struct Case
   {
      const char* name;
      int64_t code;
      bool found;
   };
   const Case mapCases[] = {
       {"Triggers", -240023, false},        // versioned, no version asked
       {"Triggers_Ver", -240023, false},    // empty suffix: the null version
       {"Triggers_Ver4.2.0f10", 0, true},   // the oldest compatible version
       {"Triggers_Ver4.6.0f106", 0, true},  // the version itself
       {"Triggers_Ver4.5.0d1", 0, true},
       {"Triggers_Ver4.2.0f9", -240000, false},  // one step below the oldest
       {"Triggers_Ver4.6.0f107", 240000, true},  // one step above: warning, object handed out
       {"Triggers_Ver200a13081315", -240000, false},
       {"Triggers_Vernonsense", -240008, false},
       {"Triggers_Ver4.6.0f106_Ver1", -240008, false},  // split at the first "_Ver"
       {"Triggers_Ver256.0.0d1", -240026, false},
       {"Trig_Ver4.6.0f106", -240024, false},
   };
   for (const Case& c : mapCases)
   {
      nQVBRAL000::tMutex* mutex = kUntouchedMutex;
      Versioned* found = lookUp<Versioned>(maps, c.name, c.code, &mutex);
      EXPECT_EQ(found, c.found ? &map : nullptr) << c.name;
      EXPECT_EQ(mutex != kUntouchedMutex, c.found) << c.name;
   }

   const Case windowCases[] = {
       {"flashWindow", 0, true},
       {"flashWindow_Ver", 0, true},
       {"flashWindow_Ver1.0.0d1", -240022, false},
       {"flashWindow_Ver200a13081315", -240022, false},
       {"flashWindow_Ve", -240024, false},  // the marker's start at the end is no marker
   };
   for (const Case& c : windowCases)
   {
      EXPECT_EQ(lookUp<Plain>(windows, c.name, c.code), c.found ? &window : nullptr) << c.name;
   }
   // An underscore before the marker is part of the registration name.
   const Case rawCases[] = {
       {"raw_Window", 0, true},
       {"raw_Window_Ver", 0, true},
       {"raw_Window_Ver1.0.0d1", -240022, false},
       {"raw_Ver", -240024, false},
   };
   for (const Case& c : rawCases)
   {
      EXPECT_EQ(lookUp<Plain>(windows, c.name, c.code), c.found ? &raw : nullptr) << c.name;
   }
}

// A lookup with the very version text a registration was made with skips the parse; it must
// answer exactly as the parse does: for the registered text, for other texts of the same
// version, for a text the registration keeps no copy of, for an odd registration whose oldest
// compatible version lies above its version, and for a malformed text with an unknown name.
TEST_F(DispatcherTest, TheRegisteredVersionTextAnswersAsItsParseDoes)
{
   const std::string longText = "1.0.0f" + std::string(30, '0') + "7";  // does not fit a copy
   Versioned compact{"200a13081315", "200a13081315", 1};
   Versioned inverted{"1.0.0f1", "2.0.0f1", 2};
   Versioned longer{longText, longText, 3};
   VersionedDispatcher maps;
   tStatus status;
   maps.add("DO", compact, status);
   maps.add("Odd", inverted, status);
   maps.add("Long", longer, status);
   ASSERT_EQ(status.getCode(), 0);
   // The object's text changing later changes nothing: the registration judges its own.
   compact.version = "9.9.9f9";

   const std::string longName = "Long_Ver" + longText;
   const struct
   {
      std::string name;
      int64_t code;
   } cases[] = {
       {"DO_Ver200a13081315", 0},
       {"DO_Ver2.0.0a13081315", 0},
       {"DO_Ver200a1308131", -240000},
       {"DO_Ver200a13081316", 240000},
       {"DO_Ver9.9.9f9", 240000},
       {"Odd_Ver1.0.0f1", -240000},
       {"Odd_Ver2.0.0f1", 240000},
       {longName, 0},
       {"Long_Ver1.0.0f7", 0},
       {"Unknown_Vernonsense", -240008},
       {"Unknown_Ver200a13081315", -240024},
   };
   for (const auto& c : cases)
   {
      lookUp<Versioned>(maps, c.name.c_str(), c.code);
   }
}

// The exact texts a lookup is answered from without the split and the version check must
// answer as the full lookup does: a registered name that holds the marker is split at it, a
// version text that parses to the null version asks for no version, a later registration of a
// name stays hidden until the first goes, and a removed registration is never handed out.
TEST_F(DispatcherTest, ExactTextsAnswerAsTheFullLookupDoes)
{
   Versioned nullVersion{"0.0.0d0", "0.0.0d0", 1};
   Versioned first{"1.0.0f1", "1.0.0f1", 2};
   Versioned second{"2.0.0f2", "2.0.0f2", 3};
   Versioned marked{"1.0.0f1", "1.0.0f1", 4};
   VersionedDispatcher maps;
   tStatus status;
   maps.add("Zero", nullVersion, status);
   maps.add("Twice", first, status);
   maps.add("Twice", second, status);
   maps.add("Has_Ver1.0.0f1", marked, status);
   ASSERT_EQ(status.getCode(), 0);

   const struct
   {
      const char* name;
      int64_t code;
      Versioned* found;
   } cases[] = {
       {"Zero_Ver0.0.0d0", -240023, nullptr},
       {"Twice_Ver1.0.0f1", 0, &first},
       {"Twice_Ver2.0.0f2", 240000, &first},  // judged by the first registration
       {"Has_Ver1.0.0f1_Ver1.0.0f1", -240008, nullptr},
       {"Has_Ver1.0.0f1", -240024, nullptr},  // "Has" with version 1.0.0f1: not registered
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(lookUp<Versioned>(maps, c.name, c.code), c.found) << c.name;
   }

   maps.remove("Twice", status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(lookUp<Versioned>(maps, "Twice_Ver2.0.0f2", 0), &second);
   EXPECT_EQ(lookUp<Versioned>(maps, "Twice_Ver1.0.0f1", -240000), nullptr);
   maps.remove("Twice", status);
   EXPECT_EQ(lookUp<Versioned>(maps, "Twice_Ver2.0.0f2", -240024), nullptr);
}

}  // namespace
