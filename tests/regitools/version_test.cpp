// Version values: the two text forms, packing, the text form, ordering and the error codes.

#include <qvRegiTools/Version.h>
#include <qvRegiTools/statusCodes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
using qvregitools::Version;

// The tests check a version value from each side: parsing text, building from fields or from one
// packed word, reading fields back, writing text and ordering. Cases run as table rows, mostly
// with a fresh status per row, because a fatal status carried over would make the next constructor
// yield the null version.
class VersionTest : public qvtest::KernelHeapTest
{
};

struct ParseCase
{
   const char* text;
   int64_t code;
   uint32_t packed;  // expected packed word (checked only on success)
   // Nonzero marks a build above 16383, which the packed word's 14 build bits cannot hold; such a
   // row is then checked by a different path than the packed comparison.
   uint32_t extended;
};

// The packed word holds major in bits 24-31, minor in 20-23, update in 16-19, phase in 14-15 and
// build in 0-13. For "4.6.0f106" that is 0x04000000 + 0x00600000 + 0xC000 (phase 3) + 0x6A (106) =
// 0x0460C06A.
TEST_F(VersionTest, ParsesBothTextForms)
{
   const ParseCase cases[] = {
       {nullptr, 0, 0, 0},
       {"", 0, 0, 0},
       {"1.0.0d11", 0, 0x0100000B, 0},
       {"4.6.0f106", 0, 0x0460C06A, 0},
       {"23.3.0f121", 0, 0x1730C079, 0},
       {"200a13081315", 0, 0x02004000, 13081315},
       {"1.0.0d16383", 0, 0x01003FFF, 0},
       {"1.0.0d16384", 0, 0x01000000, 16384},
       {"255.15.15f0", 0, 0xFFFFC000, 0},
       {"1.0.0d4294967295", 0, 0x01000000, 4294967295u},
       {"007b0", 0, 0x00078000, 0},
       {"01.02.03b0004", 0, 0x01238004, 0},
       // malformed
       {"1234", -240008, 0, 0},  // four characters without a point
       {"200a", -240008, 0, 0},
       {"1.0.0x1", -240008, 0, 0},   // phase letter outside the table
       {"1.0.0D1", -240008, 0, 0},   // letters are lower case
       {"1.0.0d", -240008, 0, 0},    // ends right after the phase letter
       {"1.0.0", -240008, 0, 0},     // no phase letter
       {"1.0.0d1x", -240008, 0, 0},  // character left after the build
       {"1.0.0d1 ", -240008, 0, 0},
       {"1.0d1", -240008, 0, 0},  // only one point
       {"1..0d1", -240008, 0, 0},
       {".1.0d1", -240008, 0, 0},
       {"x200a1", -240008, 0, 0},  // compact: digits first
       {"2x0a11", -240008, 0, 0},
       {"200z11", -240008, 0, 0},  // compact: phase letter outside the table
       {"200a1x", -240008, 0, 0},  // compact: left over after the build
       {"200ax1", -240008, 0, 0},
       // out of range
       {"256.0.0d1", -240026, 0, 0},
       {"1.16.0d1", -240026, 0, 0},
       {"1.0.16d1", -240026, 0, 0},
       {"1.0.0d4294967296", -240026, 0, 0},  // the build does not fit in 32 bits
       {"4294967297.0.0d1", -240026, 0, 0},  // would wrap to major 1
   };
   for (const ParseCase& c : cases)
   {
      // A std::string must not be built from a null pointer, and the first row passes one.
      const std::string label = c.text != nullptr ? c.text : "(null)";
      tStatus status;
      const Version v(c.text, status);
      EXPECT_EQ(status.getCode(), c.code) << label;
      if (c.code == 0)
      {
         // Kept apart from the parse status, since packing a version with an extended build is
         // expected to fail.
         tStatus s2;
         EXPECT_EQ(v.getExtendedWord(), c.extended) << label;
         if (c.extended == 0)
         {
            EXPECT_EQ(v.getPackedValue(s2), c.packed) << label;
         }
         else
         {
            // A build in the extended word does not fit in one word.
            EXPECT_EQ(v.getPackedValue(s2), 0u) << label;
            EXPECT_EQ(s2.getCode(), qvregitools::kStatusVersionDoesNotFit) << label;
            tStatus s3;
            // Rebuilds the version from its fields and expects the same value as the parse. For
            // "200a13081315", 0x02004000 splits into 2, 0, 0 and phase 1, and the build comes from
            // the extended word because the packed build bits are 0.
            EXPECT_EQ(v, Version(c.packed >> 24, (c.packed >> 20) & 0xf, (c.packed >> 16) & 0xf,
                                 (c.packed >> 14) & 3, c.extended, s3));
         }
      }
      else
      {
         EXPECT_TRUE(v.isNull()) << label;
      }
   }
}

TEST_F(VersionTest, FieldsOfTheExamples)
{
   tStatus status;
   const Version compact("200a13081315", status);
   EXPECT_EQ(compact.getMajor(), 2u);
   EXPECT_EQ(compact.getMinor(), 0u);
   EXPECT_EQ(compact.getUpdate(), 0u);
   EXPECT_EQ(compact.getPhase(), 1u);
   EXPECT_EQ(compact.getBuild(), 13081315u);
   const Version dotted("23.3.0f121", status);
   EXPECT_EQ(dotted.getMajor(), 23u);
   EXPECT_EQ(dotted.getMinor(), 3u);
   EXPECT_EQ(dotted.getPhase(), 3u);
   EXPECT_EQ(dotted.getBuild(), 121u);
   // One status runs through the parses above, so this single check covers them together.
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_TRUE(qvregitools::nullVersion.isNull());
   // A lone integer is taken as an already packed word, not as a major number.
   EXPECT_EQ(Version(0x0460C06Au), Version("4.6.0f106", status));
}

TEST_F(VersionTest, PackingFromFields)
{
   // Rows sit on both sides of each field's limit: 255 for major, 15 for minor and update, 3 for
   // phase. A value one above is refused with a null version instead of spilling into the
   // neighbouring bits.
   struct Case
   {
      uint32_t major, minor, update, phase, build;
      int64_t code;
   } cases[] = {
       {1, 0, 0, 0, 11, 0},       {255, 15, 15, 3, 16383, 0}, {256, 0, 0, 0, 0, -240026},
       {0, 16, 0, 0, 0, -240026}, {0, 0, 16, 0, 0, -240026},  {0, 0, 0, 4, 0, -240026},
   };
   for (const Case& c : cases)
   {
      tStatus status;
      const Version v(c.major, c.minor, c.update, c.phase, c.build, status);
      EXPECT_EQ(status.getCode(), c.code) << c.major << "." << c.minor << "." << c.update;
      if (c.code == 0)
      {
         EXPECT_EQ(v.getMajor(), c.major);
         EXPECT_EQ(v.getMinor(), c.minor);
         EXPECT_EQ(v.getUpdate(), c.update);
         EXPECT_EQ(v.getPhase(), c.phase);
         EXPECT_EQ(v.getBuild(), c.build);
      }
      else
      {
         EXPECT_TRUE(v.isNull());
      }
   }
}

TEST_F(VersionTest, TextFormIsAlwaysDotted)
{
   // Compact input comes back dotted, so the text written may differ from the text parsed; the
   // null version is written as "0.0.0d0".
   const struct
   {
      const char* in;
      const char* out;
   } cases[] = {
       {"200a13081315", "2.0.0a13081315"},
       {"4.6.0f106", "4.6.0f106"},
       {"1.0.0d16384", "1.0.0d16384"},
       {"255.15.15b4294967295", "255.15.15b4294967295"},
       {"", "0.0.0d0"},
   };
   for (const auto& c : cases)
   {
      tStatus status;
      const Version v(c.in, status);
      char text[Version::kTextSize];
      // Filling with a nonzero character makes the comparison depend on the terminator that
      // toString writes itself.
      std::memset(text, 'x', sizeof(text));
      v.toString(text, status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_STREQ(text, c.out);
   }

   // Nothing is written for a fatal status.
   tStatus failed;
   QV_SET_STATUS(failed, -1);
   char text[Version::kTextSize] = "untouched";
   Version(0x0100000Bu).toString(text, failed);
   EXPECT_STREQ(text, "untouched");
}

TEST_F(VersionTest, OrderComparesThePackedWordFirst)
{
   tStatus status;
   const Version build1("1.0.0d1", status);
   const Version build16383("1.0.0d16383", status);
   const Version build16384("1.0.0d16384", status);
   const Version build20000("1.0.0d20000", status);
   const Version alpha("1.0.0a0", status);
   ASSERT_EQ(status.getCode(), 0);

   EXPECT_LT(build1, build16383);
   // The extended build leaves the packed build bits 0, so it orders below build 1.
   EXPECT_LT(build16384, build1);
   EXPECT_GT(build1, build16384);
   // Both packed words are 0x01000000, so the extended words decide: 16384 is below 20000.
   EXPECT_LT(build16384, build20000);
   EXPECT_LT(build16383, alpha);
   // The phase outranks an extended build: 0x01000000 is below alpha's 0x01004000, whatever the
   // extended word holds.
   EXPECT_LT(build20000, alpha);
   EXPECT_EQ(build16384, Version("1.0.0d16384", status));
   EXPECT_NE(build16384, build20000);
   EXPECT_FALSE(build1 < build1);
   EXPECT_FALSE(build1 > build1);
}

TEST_F(VersionTest, PhaseLetters)
{
   // A letter's position is its phase number, so the loop checks both directions of the mapping.
   const char letters[] = {'d', 'a', 'b', 'f'};
   for (uint32_t phase = 0; phase < 4; ++phase)
   {
      tStatus status;
      EXPECT_EQ(Version::phaseFromLetter(letters[phase], status), phase);
      EXPECT_EQ(Version::letterFromPhase(phase, status), letters[phase]);
      EXPECT_EQ(status.getCode(), 0);
   }
   tStatus status;
   // The 0 returned on failure is also the phase of 'd'; only the status tells the two apart.
   EXPECT_EQ(Version::phaseFromLetter('c', status), 0u);
   EXPECT_EQ(status.getCode(), -240008);
   tStatus status2;
   EXPECT_EQ(Version::letterFromPhase(4, status2), '\0');
   EXPECT_EQ(status2.getCode(), -240008);
}

TEST_F(VersionTest, FatalStatusLeavesTheNullVersion)
{
   // Negative codes are fatal: both constructors do no work, and the first error, -7, survives the
   // calls instead of being replaced.
   tStatus status;
   QV_SET_STATUS(status, -7);
   EXPECT_TRUE(Version("4.6.0f106", status).isNull());
   EXPECT_TRUE(Version(1, 2, 3, 1, 4, status).isNull());
   EXPECT_EQ(Version("4.6.0f106", status).getPackedValue(status), 0u);
   EXPECT_EQ(status.getCode(), -7);

   // A warning does not stop parsing.
   tStatus warned;
   QV_SET_STATUS(warned, 5);
   EXPECT_FALSE(Version("4.6.0f106", warned).isNull());
   // The successful parse keeps the earlier warning and does not reset it to 0.
   EXPECT_EQ(warned.getCode(), 5);
}

}  // namespace
