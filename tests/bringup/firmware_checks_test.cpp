// The two small functions of the firmware levels: the board-revision check (only revision 3
// passes; an error already in the status stays) and the charge-balance modulator of a selector.

#include <gtest/gtest.h>

#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/setupTeardownTask/NonIsolatedFirmwareDownload.h>
#include <qv5917_driver/statusCodes.h>

namespace
{

using nQVBRALS100::tStatus;

TEST(FirmwareChecksTest, OnlyTheCompatibleBoardRevisionPasses)
{
   const struct
   {
      uint8_t revision;
      int64_t expected;
   } cases[] = {
       {0, qv5917_driver::kStatusBoardRevisionTooLow},
       {2, qv5917_driver::kStatusBoardRevisionTooLow},
       {3, 0},
       {4, qv5917_driver::kStatusBoardRevisionTooHigh},
       {255, qv5917_driver::kStatusBoardRevisionTooHigh},
   };
   for (const auto& c : cases)
   {
      tStatus status;
      qv5917_driver::validateBoardRevision(c.revision, status);
      EXPECT_EQ(status.getCode(), c.expected) << int(c.revision);
   }
   tStatus earlier;
   QV_SET_STATUS(earlier, qv5917_driver::kStatusManufacturingChecksumInvalid);
   qv5917_driver::validateBoardRevision(4, earlier);
   EXPECT_EQ(earlier.getCode(), qv5917_driver::kStatusManufacturingChecksumInvalid);
}

TEST(FirmwareChecksTest, SelectorsAboveTwoGiveModulatorThree)
{
   const uint32_t selectors[] = {0, 1, 2, 3, 7, 0xFFFFFFFFu};
   const uint32_t modulators[] = {0, 1, 2, 3, 3, 3};
   for (size_t i = 0; i < 6; ++i)
   {
      EXPECT_EQ(static_cast<uint32_t>(qv5917_driver::toChargeBalanceModulator(selectors[i])),
                modulators[i]);
   }
}

}  // namespace
