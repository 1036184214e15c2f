// The measure unit controller against the simulated board's measure units and live monitors:
// the words it writes, the record it assembles from the board's data words, and its waits on
// the virtual clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <qv5917_driver/controllers/isolated/MeasureUnitController.h>
#include <qv5917_driver/statusCodes.h>

#include "iso_controllers_fixture.h"
#include "measurement_record.h"

namespace simboard_test
{
namespace
{

using qv5917_driver::MeasurementRecord;
using qv5917_driver::MeasureUnitConfiguration;
using qv5917_driver::MeasureUnitController;

constexpr uint16_t kUnit = 0x1300;     // + unit
constexpr uint16_t kMonitor = 0x1303;  // + unit
constexpr uint16_t kMainMeasureMux = 0x1186;
constexpr uint16_t kDesired = 0x1800;
constexpr uint32_t kArm = 1u << 0;
constexpr uint32_t kDisarm = 1u << 1;
constexpr uint32_t kForce = 1u << 2;
constexpr uint32_t kClearOverflow = 1u << 4;
constexpr uint32_t kStart = 1u << 0;
constexpr uint32_t kPause = 1u << 1;

class MeasureUnitTest : public IsoControllersTest
{
protected:
   void SetUp() override
   {
      IsoControllersTest::SetUp();
      tStatus status;
      controller.emplace(&isoMap->IsoChannel, &isoMap->IsoChannelDesiredState,
                         &mailbox->getMutex(), status);
      ASSERT_TRUE(status.isSuccess());
   }

   void TearDown() override
   {
      controller.reset();
      IsoControllersTest::TearDown();
   }

   // Distinct data words for unit u; the record they make.
   MeasurementRecord fillData(uint32_t u)
   {
      MeasurementRecord expected = {};
      for (uint32_t i = 0; i < 6; ++i)
      {
         expected.points[i] = 0x10000000u * (i + 1) + u;
      }
      expected.referenceFrequency = (uint64_t{0xAAAA0000u + u} << 32) | (0xBBBB0000u + u);
      expected.meta = (uint64_t{0xCCCC0000u + u} << 32) | (0xDDDD0000u + u);
      qvtest::giveBoardRecord(*measure, u, expected);
      return expected;
   }

   static void expectRecord(const MeasurementRecord& actual, const MeasurementRecord& expected)
   {
      EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0);
   }

   static bool allZero(const MeasurementRecord& record)
   {
      const MeasurementRecord zero = {};
      return std::memcmp(&record, &zero, sizeof record) == 0;
   }

   std::optional<MeasureUnitController> controller;
};

// Before any configuration unit 1 takes the plain path and unit 2 the DFT path, both armed
// before the read and disarmed after it.
TEST_F(MeasureUnitTest, ANonContinuousMeasurementArmsReadsAndDisarms)
{
   struct Case
   {
      uint32_t unit;
      std::vector<Transfer> writes;
   };
   const Case cases[] = {
       {1,
        {w(kUnit + 1, kArm), w(kMonitor + 1, kStart), w(kMonitor + 1, kPause),
         w(kUnit + 1, kDisarm), w(kUnit + 1, kClearOverflow)}},
       {2,
        {w(kUnit + 2, kArm), w(kMonitor + 2, kStart), w(kUnit + 2, kForce),
         w(kMonitor + 2, kPause), w(kUnit + 2, kDisarm), w(kUnit + 2, kClearOverflow)}},
   };
   for (const Case& c : cases)
   {
      const MeasurementRecord expected = fillData(c.unit);
      transfers();
      tStatus status;
      const MeasurementRecord record = controller->getMeasurement(c.unit, status);
      ASSERT_TRUE(status.isSuccess()) << c.unit << ": " << status.getCode();
      expectRecord(record, expected);
      EXPECT_EQ(writes(), c.writes) << c.unit;
      EXPECT_EQ(niso->mailbox().isolatedValue(kUnit + c.unit) & 1u, 0u) << "left armed";
   }
}

// A continuous configuration leaves the unit armed with its live monitor running: a
// measurement then only pauses, reads and restarts the monitor.
TEST_F(MeasureUnitTest, AContinuousMeasurementPausesReadsAndRestarts)
{
   MeasureUnitConfiguration config = {};
   config.downsampleRate = 0x123456;  // cut to 21 bits
   config.filterOrder = 2;
   config.coarseScaler = 0x45;  // cut to 6 bits
   config.fineScaler = 0xCAFE;
   tStatus status;
   controller->configureMeasureUnit(1, config, true, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(writes(), (std::vector<Transfer>{
                           w(kUnit + 1, kDisarm), w(kDesired + 0xEF, 0x80123456u),
                           w(kDesired + 0xF2, 0x05), w(kDesired + 0xF5, 0xCAFE),
                           w(kUnit + 1, kArm), w(kUnit + 1, kForce), w(kMonitor + 1, kStart)}));
   // The record configuration of unit 1 already held 0 points (continuous).

   const MeasurementRecord expected = fillData(1);
   const MeasurementRecord record = controller->getMeasurement(1, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   expectRecord(record, expected);
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kMonitor + 1, kPause), w(kMonitor + 1, kStart)}));
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit + 1) & 1u, 1u) << "still armed";
}

// Identical configurations: the two CIC configuration words and the disarm strobe are written
// both times, the scalers, the measure DFT and the record configuration only the first time.
TEST_F(MeasureUnitTest, ARepeatedConfigurationWritesOnlyTheForcedWords)
{
   MeasureUnitConfiguration config = {};
   config.downsampleRate = 10;
   config.filterOrder = 1;
   config.coarseScaler = 3;
   config.fineScaler = 4;
   config.dftEnabled = 1;
   config.dftDownsampleRate = 20;
   config.dftFilterOrder = 3;
   config.dftCoarseScaler = 5;
   config.dftFineScaler = 6;
   config.dftAperture = 0x0000000700000008ull;
   config.dftFractionalPhaseOffset = 0x000000090000000Aull;
   config.dftReferenceFractionalScaler = 11;
   config.dftCoarseScaler2 = 0x4C;
   config.dftReFineScaler = 13;
   config.dftImFineScaler = 14;
   tStatus status;
   controller->configureMeasureUnit(2, config, false, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(writes(), (std::vector<Transfer>{
                           w(kUnit + 2, kDisarm), w(kDesired + 0xF0, 0x4000000Au),
                           w(kDesired + 0xF3, 3), w(kDesired + 0xF6, 4),
                           w(kDesired + 0xF9, 0xC0000014u), w(kDesired + 0xFC, 5),
                           w(kDesired + 0xFF, 6), w(kDesired + 0x3E, 9), w(kDesired + 0x3F, 10),
                           w(kDesired + 0x4F, 11), w(kDesired + 0x4A, 7), w(kDesired + 0x4B, 8),
                           w(kDesired + 0x4C, 0x0C), w(kDesired + 0x4D, 13),
                           w(kDesired + 0x4E, 14), w(kDesired + 0xEA, 1)}));
   controller->configureMeasureUnit(2, config, false, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kUnit + 2, kDisarm), w(kDesired + 0xF0, 0x4000000Au),
                                             w(kDesired + 0xF9, 0xC0000014u)}));
}

// A live monitor that never runs: the wait ends after about 200 ms of the board's clock with
// the measure unit's time-out code, the record is all zeros, and the unit is disarmed again.
TEST_F(MeasureUnitTest, ALiveMonitorThatNeverRunsTimesOutWithAZeroRecord)
{
   measure->setLiveMonitorNeverReady(1, true);
   fillData(1);
   tStatus status;
   const uint64_t before = qvsim::virtualTime();
   const MeasurementRecord record = controller->getMeasurement(1, status);
   const uint64_t waited = qvsim::virtualTime() - before;
   EXPECT_EQ(status.getCode(), qv5917_driver::kStatusMeasureUnitTimeout);
   EXPECT_GE(waited, 200u * 1000u * 1000u);
   EXPECT_LT(waited, 205u * 1000u * 1000u);
   EXPECT_TRUE(allZero(record));
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kUnit + 1, kArm), w(kMonitor + 1, kStart),
                                             w(kUnit + 1, kDisarm), w(kUnit + 1, kClearOverflow)}));
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit + 1) & 1u, 0u);
}

// The undo of the arm that armed the unit disarms it; the undo of an earlier arm, or of none,
// touches nothing.
TEST_F(MeasureUnitTest, TheMainUnitArmsWithItsTriggerAndResetsWithout)
{
   qv5917_driver::SessionStartUndo earlier;
   qv5917_driver::SessionStartUndo later;
   qv5917_driver::SessionStartUndo none;
   tStatus status;
   controller->armMeasureUnit(earlier, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kUnit, kArm),
                                             w(kMainMeasureMux, (1u << 10) | (1u << 12))}));
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit) & 1u, 1u);
   controller->armMeasureUnit(later, status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   writes();
   earlier.cleanup(status);
   none.cleanup(status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_TRUE(writes().empty());
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit) & 1u, 1u);
   later.cleanup(status);
   ASSERT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kMainMeasureMux, 1u << 13), w(kUnit, kDisarm),
                                             w(kUnit, kClearOverflow)}));
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit) & 1u, 0u);
}

// An arm whose unit never reports ready fails with the time-out code and leaves the unit
// disarmed; the trigger is never armed, and the failed arm leaves its undo nothing to do.
TEST_F(MeasureUnitTest, AnArmThatTimesOutLeavesTheUnitDisarmed)
{
   measure->setMeasureUnitNeverReady(0, true);
   qv5917_driver::SessionStartUndo undo;
   tStatus status;
   controller->armMeasureUnit(undo, status);
   EXPECT_EQ(status.getCode(), qv5917_driver::kStatusMeasureUnitTimeout);
   EXPECT_EQ(writes(), (std::vector<Transfer>{w(kUnit, kArm), w(kMainMeasureMux, 1u << 13),
                                             w(kUnit, kDisarm), w(kUnit, kClearOverflow)}));
   EXPECT_EQ(niso->mailbox().isolatedValue(kUnit) & 1u, 0u);
   tStatus undone;
   undo.cleanup(undone);
   EXPECT_TRUE(undone.isSuccess());
   EXPECT_TRUE(writes().empty());
}

// A unit index above 2 is refused by the controller itself and touches nothing.
TEST_F(MeasureUnitTest, AUnitAboveTwoIsRefused)
{
   const MeasureUnitConfiguration config = {};
   for (uint32_t unit : {3u, 0xFFFFFFFFu})
   {
      tStatus status;
      controller->configureMeasureUnit(unit, config, true, status);
      EXPECT_EQ(status.getCode(), nQVBRALS100::kStatusInvalidParameter);
      tStatus second;
      EXPECT_TRUE(allZero(controller->getMeasurement(unit, second)));
      EXPECT_EQ(second.getCode(), nQVBRALS100::kStatusInvalidParameter);
      EXPECT_TRUE(transfers().empty());
   }
}

}  // namespace
}  // namespace simboard_test
