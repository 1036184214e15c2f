// The board's serial number from the "Manufacturing" storage map, as the "serialNumber"
// property shows it: the map's boardSerialNumber when its checksum matches and its versions
// overlap 1.0.0d3 to 1.0.0d4, otherwise 0.

#include <gtest/gtest.h>

#include <qvsim/registry.h>

#include "calibration_fixture.h"

namespace calibration_test
{
namespace
{

struct SerialCase
{
   std::vector<std::string> profiles;
   const char* serial;
   uint32_t level;
};

TEST_F(CalibrationLoadTest, SerialNumberNeedsAMatchingChecksumAndAcceptedVersions)
{
   const SerialCase cases[] = {
       {{}, "1234567", 15},
       // Versions 1.0.0d1 to 1.0.0d2: below the accepted range (the download does not look).
       {{"manufacturing-old"}, "0", 15},
       // A checksum that no longer matches stops set-up at level 3 and gives no serial number.
       {{"corrupt-manufacturing"}, "0", 3},
   };
   for (const SerialCase& c : cases)
   {
      SCOPED_TRACE(c.serial);
      start(qvsim::flashImageWithProfiles(c.profiles));
      EXPECT_EQ(setupLevel(), c.level);
      const auto serial = qvsim::findProperty(loader->deviceHandle(device), "serialNumber");
      ASSERT_TRUE(serial);
      EXPECT_EQ(serial->asText(), c.serial);
      restart();
   }
}

}  // namespace
}  // namespace calibration_test
