// The channel, charge-balance, calibration and measure-FIFO overflow controllers against the
// simulated board: the words each writes through the mailbox, the logger's samples, the
// compliance and overflow bits the board reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <qv5917_driver/controllers/isolated/CalibrationControllers.h>
#include <qv5917_driver/controllers/isolated/ChannelController.h>
#include <qv5917_driver/controllers/isolated/MeasureFIFOOverflowStatusController.h>
#include <qv5917_driver/statusCodes.h>

#include "iso_controllers_fixture.h"

namespace simboard_test
{
namespace
{

using qv5917_driver::CalibrationControllers;
using qv5917_driver::ChannelController;
using qv5917_driver::ChargeBalanceController;
using qv5917_driver::MeasureFIFOOverflowStatusController;
using qvsim::board::IsolatedMeasure;

constexpr uint16_t kChannelStatus = 0x1200;
constexpr uint16_t kLoggerControl = 0x20;
constexpr uint16_t kLoggerConfig = 0x21;
constexpr uint16_t kLoggerLow = 0x22;
constexpr uint16_t kMainUnitStatus = 0x1300;

Transfer r(uint16_t address, uint32_t value)
{
   return {false, address, value};
}

typedef IsoControllersTest ChannelControllerTest;

// Each flag is one read of the channel status from the board; bit 17 alone is a flag too (the
// compliance query reports either).
TEST_F(ChannelControllerTest, EachFlagIsOneReadOfItsBit)
{
   struct Case
   {
      bool first;
      bool second;
   };
   const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
   tStatus built;
   ChannelController controller(&isoMap->IsoChannel, built);
   for (const Case& c : cases)
   {
      measure->setCompliance(c.first, c.second);
      const uint32_t word = 1u | (c.first ? 1u << 16 : 0) | (c.second ? 1u << 17 : 0);
      tStatus status;
      EXPECT_EQ(controller.readFirstComplianceFlag(status), c.first);
      EXPECT_EQ(transfers(), (std::vector<Transfer>{r(kChannelStatus, word)}));
      EXPECT_EQ(controller.readSecondComplianceFlag(status), c.second);
      EXPECT_EQ(transfers(), (std::vector<Transfer>{r(kChannelStatus, word)}));
      EXPECT_TRUE(status.isSuccess());
   }
   tStatus failed;
   failed.setCode(-1, "test", "test", 1);
   measure->setCompliance(true, true);
   EXPECT_FALSE(controller.readFirstComplianceFlag(failed));
   EXPECT_FALSE(controller.readSecondComplianceFlag(failed));
   EXPECT_TRUE(transfers().empty());
}

typedef IsoControllersTest ChargeBalanceTest;

TEST_F(ChargeBalanceTest, AnOffsetIsWrittenOnlyWhenItChangesAndCutToFifteenBits)
{
   tStatus status;
   CalibrationControllers calibration(&*isoMap, status);
   ASSERT_TRUE(status.isSuccess());
   ChargeBalanceController* controller = calibration.getChargeBalanceController(0);
   ASSERT_NE(controller, nullptr);
   struct Case
   {
      uint32_t modulator;
      uint32_t value;
      std::vector<Transfer> expected;
   };
   const Case cases[] = {
       {0, 0x1234, {w(0x1120, 0x1234)}},
       {0, 0x1234, {}},  // unchanged: nothing written
       {3, 0x18001, {w(0x1123, 0x0001)}},
       {1, 0xFFFF, {w(0x1121, 0x7FFF)}},
       {1, 0x7FFF, {}},
       {2, 0, {}},  // the soft copy already holds 0
   };
   for (const Case& c : cases)
   {
      controller->setChargeBalanceOffset(c.modulator, c.value, status);
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(transfers(), c.expected) << c.modulator << " " << c.value;
   }
}

// The words of a capture: reset, set-up, the start poll, per sample the ready poll, the two
// data words and the next-sample strobe, then the reset again.
TEST_F(ChargeBalanceTest, ACaptureReadsEachSampleWithTheHighWordFrom0x21)
{
   tStatus status;
   ChargeBalanceController controller(&*isoMap, status);
   const uint16_t selector = 2;
   uint64_t samples[3] = {};
   controller.fetchChargeBalanceOffsetRawData(&selector, samples, 3, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   for (uint32_t i = 0; i < 3; ++i)
   {
      EXPECT_EQ(samples[i], IsolatedMeasure::loggerSample(selector, i)) << i;
   }
   const std::vector<Transfer> log = transfers();
   std::vector<Transfer> written;
   for (const Transfer& t : log)
   {
      if (t.write)
      {
         written.push_back(t);
      }
   }
   EXPECT_EQ(written, (std::vector<Transfer>{
                          w(kLoggerControl, 1u << 1), w(kLoggerControl, 1u << 2),
                          w(kLoggerConfig, selector), w(kLoggerControl, 1u << 0),
                          w(kLoggerControl, 1u << 31), w(kLoggerControl, 1u << 31),
                          w(kLoggerControl, 1u << 31), w(kLoggerControl, 1u << 1),
                          w(kLoggerControl, 1u << 2)}));
   // Per sample the low word, then the high word.
   std::vector<Transfer> dataReads;
   std::vector<Transfer> expected;
   for (const Transfer& t : log)
   {
      if (!t.write && (t.address == kLoggerLow || t.address == kLoggerConfig))
      {
         dataReads.push_back(t);
      }
   }
   for (uint32_t i = 0; i < 3; ++i)
   {
      expected.push_back(r(kLoggerLow, static_cast<uint32_t>(samples[i])));
      expected.push_back(r(kLoggerConfig, static_cast<uint32_t>(samples[i] >> 32)));
   }
   EXPECT_EQ(dataReads, expected);
}

TEST_F(ChargeBalanceTest, ACaptureOfNoSampleStillResetsSetsUpWaitsAndResets)
{
   tStatus status;
   ChargeBalanceController controller(&*isoMap, status);
   const uint16_t selector = 1;
   controller.fetchChargeBalanceOffsetRawData(&selector, nullptr, 0, status);
   ASSERT_TRUE(status.isSuccess());
   const std::vector<Transfer> log = transfers();
   std::vector<Transfer> written;
   for (const Transfer& t : log)
   {
      if (t.write)
      {
         written.push_back(t);
      }
   }
   EXPECT_EQ(written, (std::vector<Transfer>{w(kLoggerControl, 1u << 1), w(kLoggerControl, 1u << 2),
                                             w(kLoggerConfig, selector), w(kLoggerControl, 1u << 0),
                                             w(kLoggerControl, 1u << 1),
                                             w(kLoggerControl, 1u << 2)}));
   // The start poll ended on a read with bit 0 set; no data word was read.
   ASSERT_GE(count(log, false, kLoggerControl), 1u);
   EXPECT_EQ(count(log, false, kLoggerLow), 0u);
}

// A logger that never starts: the wait ends after about 1 ms with the logger's time-out code,
// the samples are filled from the soft copies and no final reset is written.
TEST_F(ChargeBalanceTest, ALoggerThatNeverStartsTimesOutAndFillsTheSamples)
{
   tStatus status;
   ChargeBalanceController controller(&*isoMap, status);
   // The logger's control words reach no logger: it never starts.
   niso->mailbox().isolatedSpace()->onWrite(4 * kLoggerControl,
                                            [](qvsim::board::Register&,
                                               const qvsim::board::WriteEvent&) {});
   const uint16_t selector = 0;
   uint64_t samples[2] = {7, 7};
   const uint64_t before = qvsim::virtualTime();
   controller.fetchChargeBalanceOffsetRawData(&selector, samples, 2, status);
   EXPECT_EQ(status.getCode(), qv5917_driver::kStatusLoggerTimeout);
   const uint64_t waited = qvsim::virtualTime() - before;
   EXPECT_GE(waited, 1000u * 1000u);
   EXPECT_LT(waited, 1300u * 1000u);
   EXPECT_EQ(samples[0], 0u);
   EXPECT_EQ(samples[1], 0u);
   const std::vector<Transfer> log = transfers();
   EXPECT_EQ(count(log, true, kLoggerControl), 3u);  // two reset strobes and the start
   EXPECT_EQ(count(log, false, kLoggerLow), 0u);
}

typedef IsoControllersTest MeasureFifoOverflowTest;

TEST_F(MeasureFifoOverflowTest, TheMaskIsWalkedFromBitZeroAndAnOverflowIsReported)
{
   tStatus status;
   MeasureFIFOOverflowStatusController controller(&isoMap->IsoChannel, &mailbox->getMutex(),
                                                  status);
   ASSERT_TRUE(status.isSuccess());

   controller.checkMeasureFIFOOverflowStatus(0, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_TRUE(transfers().empty());

   controller.checkMeasureFIFOOverflowStatus(1, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(transfers(), (std::vector<Transfer>{r(kMainUnitStatus, 0)}));

   measure->setMeasureFifoOverflow(true);
   EXPECT_TRUE(controller.isMeasureFIFOOverflowed(0, status));
   controller.checkMeasureFIFOOverflowStatus(1, status);
   EXPECT_EQ(status.getCode(), qv5917_driver::kStatusMeasureFifoOverflow);
   EXPECT_FALSE(controller.isMeasureFIFOOverflowed(0, status));
}

}  // namespace
}  // namespace simboard_test
