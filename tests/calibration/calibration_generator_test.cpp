// The calibration-load generator refuses a description whose rows disagree with the storage
// maps, the register maps or the stated noise samples.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <generator_check.h>

namespace calibration_test
{
namespace
{

// Runs the generator's check on the committed calibration-load description, first unchanged and
// then with one text edit at a time, and expects each edit to be refused with its own message.
const qvtest::Generator kCalibGen = {"tools/calibgen/calibgen.py", ".calload"};

std::string description()
{
   std::ifstream in(qvtest::repositoryRoot() +
                    "/source/qv5917_driver/setupTeardownTask/CalibrationLoad.calload");
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

TEST(CalibrationLoadGenerator, RefusesRowsThatDisagreeWithTheirDescriptions)
{
   const std::string text = description();
   // A file that could not be opened also reads as empty text, so the test ends here instead of
   // running the generator on nothing.
   ASSERT_FALSE(text.empty());
   std::string messages;
   // The unedited text has to pass first, otherwise a refusal further down could have a cause
   // other than the edit.
   ASSERT_EQ(qvtest::runGeneratorCheck(kCalibGen, {text}, &messages), 0) << messages;
   struct Case
   {
      const char* from;
      const char* to;
      const char* message;
   };
   const Case cases[] = {
       {"tHighSpeedAdcGainRegT | 0x19 |", "tHighSpeedAdcGainRegT | 0x18 |",
        "no tHighSpeedAdcGainRegT at word 0x18"},
       {"0x60 | 0-24", "0x60 | 0-23", "has no field at bits 0-23"},
       {"PrecisionAdcAuxGain | 0 | A", "PrecisionAdcAuxGian | 0 | A", "no field 'PrecisionAdcAuxGian'"},
       {"ModulatorChargeBalanceOffsets | 3 |", "ModulatorChargeBalanceOffsets | 4 |",
        "4 elements, element 4 asked"},
       {"PrecisionAdcAuxGain | 0 | A", "PrecisionAdcAuxGain | 0 | limit", "does not fit"},
       {"PrecisionAdcAuxSaturationHigh | 0 | limit", "PrecisionAdcAuxSaturationHigh | 0 | B",
        "does not fit"},
       {"60 | 8191", "60 | 8190", "sample 60 is 8191, stated 8190"},
       {"openloop_zeros = 1.0.0d3", "openloop_zeros = 1.0.3", "not a version text"},
   };
   // Each case edits a fresh copy of the same text, so one edit does not carry over into the next.
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.from);
      const std::string changed = qvtest::replaceOnce(text, c.from, c.to);
      const int rc = qvtest::runGeneratorCheck(kCalibGen, {changed}, &messages);
      EXPECT_NE(rc, 0);
      // A nonzero status alone could come from an unrelated failure, so the case's own text must
      // be found too.
      EXPECT_NE(qvtest::lineAbout(kCalibGen, messages, 0).find(c.message), std::string::npos)
          << messages;
   }
}

}  // namespace
}  // namespace calibration_test
