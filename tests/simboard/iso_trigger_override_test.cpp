// The trigger-override controllers against the simulated board: the mux words written when
// they are built and destroyed, and a firing's strobes and read-back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qv5917_driver/controllers/isolated/TriggerOverrideControllers.h>

#include "iso_controllers_fixture.h"

namespace simboard_test
{
namespace
{

using namespace qv5917_driver;

constexpr uint32_t kEnableInput0 = 0x10000000u;   // action 1, position 0
constexpr uint32_t kDisableInput0 = 0x20000000u;  // action 2, position 0

class TriggerOverrideTest : public IsoControllersTest
{
protected:
   // The four controllers, built in the isolated controller set's order.
   void build()
   {
      tStatus status;
      tIsoChannelRegMap& map = isoMap->IsoChannel;
      nQVBRAL000::tMutex* lock = &mailbox->getMutex();
      start = std::make_unique<tStartTriggerOverride>(
          &map, &map.IsoChannelConfigReg, &map.SoftwareInterruptAndOverrideReg, lock, status);
      source = std::make_unique<tSourceTriggerOverride>(
          &map, &map.IsoChannelConfigReg, &map.SoftwareInterruptAndOverrideReg, lock, status);
      advance = std::make_unique<tSequenceAdvanceTriggerOverride>(
          &map, &map.IsoChannelConfigReg, &map.SoftwareInterruptAndOverrideReg, lock, status);
      mainMeasure = std::make_unique<tMainMeasureTriggerOverride>(
          &map, &map.IsoChannelConfigReg, &map.SoftwareInterruptAndOverrideReg, lock, status);
      ASSERT_TRUE(status.isSuccess()) << status.getCode();
   }

   // Destroyed in the set's order: main measure, sequence advance, source, start.
   void destroy()
   {
      mainMeasure.reset();
      advance.reset();
      source.reset();
      start.reset();
   }

   void TearDown() override
   {
      destroy();
      IsoControllersTest::TearDown();
   }

   std::unique_ptr<tStartTriggerOverride> start;
   std::unique_ptr<tSourceTriggerOverride> source;
   std::unique_ptr<tSequenceAdvanceTriggerOverride> advance;
   std::unique_ptr<tMainMeasureTriggerOverride> mainMeasure;
};

TEST_F(TriggerOverrideTest, EachMuxIsEnabledOnceWhenBuiltAndDisabledOnceWhenDestroyed)
{
   build();
   EXPECT_EQ(transfers(), (std::vector<Transfer>{w(0x1180, kEnableInput0), w(0x1181, kEnableInput0),
                                                 w(0x1182, kEnableInput0),
                                                 w(0x1186, kEnableInput0)}));
   destroy();
   EXPECT_EQ(transfers(), (std::vector<Transfer>{w(0x1186, kDisableInput0), w(0x1182, kDisableInput0),
                                                 w(0x1181, kDisableInput0),
                                                 w(0x1180, kDisableInput0)}));
}

// A firing: the configuration strobe, the override strobe, then the occurrence word; the
// first three triggers read word 0x185, the main measure word 0x187.
TEST_F(TriggerOverrideTest, AFiringStrobesAndReadsItsOccurrenceWord)
{
   build();
   transfers();
   struct Case
   {
      const char* what;
      std::function<bool(tStatus&)> fire;
      uint32_t config;
      uint32_t override;
      uint16_t occurrence;
      uint32_t terminal;
   };
   const Case cases[] = {
       {"start", [&](tStatus& s) { return start->getController().fire(s); }, 1u << 4, 1u << 0,
        0x1185, 0x100},
       {"source", [&](tStatus& s) { return source->getController().fire(s); }, 1u << 4, 1u << 1,
        0x1185, 0x101},
       {"sequence advance", [&](tStatus& s) { return advance->getController().fire(s); },
        1u << 4, 1u << 2, 0x1185, 0x102},
       {"main measure", [&](tStatus& s) { return mainMeasure->getController().fire(s); }, 1u << 6,
        1u << 4, 0x1187, 0x104},
   };
   for (const Case& c : cases)
   {
      tStatus status;
      EXPECT_TRUE(c.fire(status)) << c.what;
      EXPECT_TRUE(status.isSuccess()) << c.what;
      EXPECT_EQ(transfers(), (std::vector<Transfer>{w(0x1200, c.config), w(0x1193, c.override),
                                                    {false, c.occurrence, c.terminal}}))
          << c.what;
   }
}

// With its override input disabled the trigger does not fire: the occurrence word reports
// another occurrence, and the answer is false with a clean status.
TEST_F(TriggerOverrideTest, AFiringThatReportsAnotherOccurrenceIsFalse)
{
   build();
   tStatus status;
   mainMeasure->getController().cleanup(status);
   niso->mailbox().setIsolatedValue(0x1187, 0x2A);
   transfers();
   EXPECT_FALSE(mainMeasure->getController().fire(status));
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(transfers(), (std::vector<Transfer>{w(0x1200, 1u << 6), w(0x1193, 1u << 4),
                                                 {false, 0x1187, 0x2A}}));
}

}  // namespace
}  // namespace simboard_test
