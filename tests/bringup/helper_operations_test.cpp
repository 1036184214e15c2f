// The board helper's services: level-1 dispatchers, capabilities, cooling mode, the hardware-state
// check, the DMA waits, and the services this build does not create yet.

#include <functional>
#include <string>
#include <vector>

#include <qvsim/usermem.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <pelmok/ARMDispatcher.h>
#include <storageMapGenerator/StorageMapDispatcher.h>
#include <tavik_caps_manager/Caps.h>

#include <qv5917_driver/QuelvarServices.h>
#include <qv5917_driver/services/CallAdapters.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

// Sets up a board helper to a chosen level, asks it for services by type and checks what they do
// on a simulated board. A service is a pointer that stays null until set-up has reached the level
// of its task, so the tests choose a target high enough before they use one. The pointers belong
// to the helper and end with it, while the tracker and the cooling-mode state belong to the
// fixture and carry over to the next helper. Statuses run through the calls as input and output,
// so a test takes a fresh one after an expected error.
TEST_F(HelperTest, LevelOneDispatchersExistAndAreEmpty)
{
   auto helper = makeHelper(1);
   ASSERT_EQ(tracker_.getCurrentSetupLevel(), 1);
   qvsim::UserSpace user;
   qvsim::UserSpace::Scope scope(&user);
   const uint64_t names = user.map(64);
   const std::vector<std::function<uint64_t(tStatus&)>> counts = {
       [&](tStatus& s) {
          return helper->service<pelmok::ARMDispatcher>()->getNumberOfRegistrations(
              eventDescriptor_, s);
       },
       [&](tStatus& s)
       {
          return helper->service<devicewindow::DeviceWindowDispatcher>()->getNumberOfRegistrations(
              eventDescriptor_, s);
       },
       [&](tStatus& s)
       {
          return helper->service<storagemap::StorageMapDispatcher>()->getNumberOfRegistrations(
              eventDescriptor_, s);
       },
   };
   const std::vector<std::function<void(tStatus&)>> nameExports = {
       [&](tStatus& s) {
          helper->service<pelmok::ARMDispatcher>()->getRegistrationNames(eventDescriptor_, names,
                                                                         s);
       },
       [&](tStatus& s)
       {
          helper->service<devicewindow::DeviceWindowDispatcher>()->getRegistrationNames(
              eventDescriptor_, names, s);
       },
       [&](tStatus& s)
       {
          helper->service<storagemap::StorageMapDispatcher>()->getRegistrationNames(
              eventDescriptor_, names, s);
       },
   };
   for (size_t i = 0; i < counts.size(); ++i)
   {
      tStatus status;
      EXPECT_EQ(counts[i](status), 0u) << i;
      EXPECT_TRUE(status.isSuccess()) << i;
      // Without registrations the name export has no buffer to hand out.
      nameExports[i](status);
      EXPECT_EQ(status.getCode(), -240031) << i;
   }
}

// Each service is there from the level of the task that publishes it; the services of the
// levels whose objects this build does not create yet stay null at every level.
TEST_F(HelperTest, ServicesAppearWithTheLevelOfTheirTask)
{
   using namespace qv5917_driver;
   // One row for each service: how to ask for it and the lowest level at which it must be there.
   struct Case
   {
      const char* service;
      // The lambdas return the service pointer, and the conversion to bool makes null read as
      // absent.
      std::function<bool(QuelvarHelper&)> present;
      uint32_t firstLevel;  // 0: not built yet
   };
   const std::vector<Case> cases = {
       {"registers", [](QuelvarHelper& h) { return h.service<pelmok::ARMDispatcher>(); }, 1},
       {"windows",
        [](QuelvarHelper& h) { return h.service<devicewindow::DeviceWindowDispatcher>(); }, 1},
       {"storage maps",
        [](QuelvarHelper& h) { return h.service<storagemap::StorageMapDispatcher>(); }, 1},
       {"capabilities", [](QuelvarHelper& h) { return h.service<const tavik_caps::Caps>(); }, 2},
       {"cooling", [](QuelvarHelper& h) { return h.service<CoolingModeSetting>(); }, 5},
       {"temperature", [](QuelvarHelper& h) { return h.service<TemperatureSensorController>(); },
        5},
       {"DMA", [](QuelvarHelper& h) { return h.service<hlvdma::DMADispatcher>(); }, 10},
       {"DMA waits", [](QuelvarHelper& h) { return h.service<DMAObjects>(); }, 10},
       {"hardware state",
        [](QuelvarHelper& h) { return h.service<dravk::HardwareStateCheckerComposite>(); }, 1},
       {"board information", [](QuelvarHelper& h) { return h.service<BoardInformationService>(); },
        3},
       {"subroutines", [](QuelvarHelper& h) { return h.service<SubroutineListService>(); }, 8},
       {"subroutine runs", [](QuelvarHelper& h) { return h.service<SubroutineRunService>(); },
        9},
       {"sequencer", [](QuelvarHelper& h) { return h.service<SequencerService>(); }, 9},
       {"measure unit", [](QuelvarHelper& h) { return h.service<MeasureUnitService>(); }, 9},
       {"hardware errors", [](QuelvarHelper& h) { return h.service<HardwareErrorService>(); }, 9},
       {"calibration", [](QuelvarHelper& h) { return h.service<CalibrationService>(); }, 11},
       {"routing", [](QuelvarHelper& h) { return h.service<RoutingService>(); }, 12},
   };
   // The targets fall between the first levels in the table. At 4 the services of levels 1 to 3
   // are there and those of level 5 are not; at 9 the sequencer is there and DMA, from level 10,
   // is not.
   for (uint32_t target : {1u, 4u, 9u, 15u})
   {
      auto helper = makeHelper(target);
      for (const Case& c : cases)
      {
         // The test for 0 is needed because 0 <= target holds for every target and would make an
         // unbuilt service count as expected.
         const bool expected = c.firstLevel != 0 && c.firstLevel <= target;
         EXPECT_EQ(c.present(*helper), expected) << c.service << " at level " << target;
      }
   }
   // Set-up itself registers no cleanup, so even a complete helper starts with an empty list.
   EXPECT_EQ(makeHelper(15)->getCleanupOperationComposite().size(), 0u);
}

// Without DMA waiters, waking them does nothing; a cancel on an error status or of a channel
// above the last does nothing either.
TEST_F(HelperTest, DMAWaitsWithoutWaitersDoNothing)
{
   auto helper = makeHelper(15);
   qv5917_driver::DMAObjects* const dma = helper->service<qv5917_driver::DMAObjects>();
   ASSERT_NE(dma, nullptr);
   dma->notifyAllWaiters();
   tStatus status;
   dma->cancelWaitUntilBytesTransferred(0, status);
   // Channel 3 is out of range, yet the cancel reports nothing; the wait on the same channel below
   // does report it.
   dma->cancelWaitUntilBytesTransferred(3, status);
   EXPECT_TRUE(status.isSuccess());
   uint8_t timedOut = 0;
   // Returns with an error at once instead of waiting for the timeout, and timedOut stays 0.
   dma->waitUntilBytesTransferred(3, 0, 8, 10, timedOut, status);
   EXPECT_EQ(status.getCode(), -52005);
   tStatus failed;
   // A code other than the -52005 of a bad channel, so a call that overwrote the incoming error
   // would be noticed.
   QV_SET_STATUS(failed, -52006);
   dma->cancelWaitUntilBytesTransferred(0, failed);
   dma->waitUntilBytesTransferred(0, 0, 8, 10, timedOut, failed);
   EXPECT_EQ(failed.getCode(), -52006);
   EXPECT_EQ(timedOut, 0u);
}

TEST_F(HelperTest, CapabilitiesFollowTheSubsystemId)
{
   struct Case
   {
      uint16_t subsystemID;
      const char* modelName;
   };
   const Case cases[] = {
       {QV5917_PCI_SUBSYSTEM_ID_A, "QV PXIe-5917"},
       {QV5917_PCI_SUBSYSTEM_ID_B, "QV PXIe-5917 (500kHz)"},
   };
   for (const Case& c : cases)
   {
      // Declared before the helper, so the board is still there while the helper is torn down.
      SimulatedBoard sim(c.subsystemID);
      auto helper = makeHelper(15, sim.device.get());
      // A subsystem ID that is not accepted stops set-up at level 1, and the capabilities of level
      // 2 would then be null.
      ASSERT_TRUE(tracker_.getStatus().isSuccess()) << c.modelName;
      const tavik_caps::Caps* caps = helper->service<const tavik_caps::Caps>();
      ASSERT_NE(caps, nullptr);
      EXPECT_STREQ(caps->modelName, c.modelName);
      ASSERT_NE(caps, nullptr);
      EXPECT_EQ(caps->pciSubsystemID, c.subsystemID);
      EXPECT_EQ(caps->requestedCoolingMode, 0x01000020u);
      EXPECT_STREQ(caps->featureName, "");
      EXPECT_TRUE(caps->coolingTierCaps.getTiers().begin() ==
                  caps->coolingTierCaps.getTiers().end());
      // The setting returns the same word as the capabilities, whole and not reduced to its low
      // byte.
      EXPECT_EQ(helper->service<qv5917_driver::CoolingModeSetting>()->getRequestedCoolingMode(),
                0x01000020u);
   }
}

// The cooling-mode setting works on the device's state, which outlives every helper.
TEST_F(HelperTest, CoolingModeOverrideWinsOverPlainSetsAcrossHelpers)
{
   auto helper = makeHelper(15);
   qv5917_driver::CoolingModeSetting* cooling =
       helper->service<qv5917_driver::CoolingModeSetting>();
   ASSERT_NE(cooling, nullptr);
   // The mode before any set, also after a complete set-up: the requested mode is reported but not
   // applied by itself.
   EXPECT_EQ(cooling->getCoolingMode(), 16u);
   struct Step
   {
      uint32_t value;
      uint32_t source;
      uint32_t expected;
      uint32_t expectedSource;
   };
   // The rows build on each other. Source 2 sets 32, source 1 overrides it with 48, and the 16
   // from source 2 is then ignored because the stored source is 1. Another set from source 1 still
   // works: 0x120 is cut to 0x20.
   const Step steps[] = {
       {32, 2, 32, 2},
       {48, 1, 48, 1},
       {16, 2, 48, 1},
       {0x120, 1, 0x20, 1},
   };
   for (const Step& step : steps)
   {
      tStatus status;
      // The calls hand the setting the low byte of their word.
      cooling->setCoolingMode(qv5917_driver::CallAdapters::lowByte(step.value), step.source,
                              status);
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(cooling->getCoolingMode(), step.expected) << step.value;
      EXPECT_EQ(coolingModeState_.coolingModeSource, step.expectedSource) << step.value;
   }
   // An incoming error changes nothing.
   tStatus failed;
   QV_SET_STATUS(failed, -52005);
   // The status check below shows only that the error is kept. That 64 was not stored is seen at
   // the end, where the next helper still reads 0x20.
   cooling->setCoolingMode(64, 1, failed);
   EXPECT_EQ(failed.getCode(), -52005);
   // The cooling pointer is dead from here on. The mode lives in the fixture's state, so the next
   // set-up finds 0x20 and does not go back to 16.
   helper.reset();
   auto next = makeHelper(15);
   EXPECT_EQ(next->service<qv5917_driver::CoolingModeSetting>()->getCoolingMode(), 0x20u);
}

// A checker with a fixed outcome: code 0 passes, any other value is put in the status. It counts a
// run only when the status came in without an error, so runs tells how often the check was really
// made.
class Checker : public dravk::HardwareStateCheckerInterface
{
public:
   explicit Checker(int64_t code) : code_(code) {}
   void checkHardwareState(tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      ++runs;
      if (code_ != 0)
      {
         QV_SET_STATUS(status, code_);
      }
   }
   int runs = 0;

private:
   int64_t code_;
};

TEST_F(HelperTest, CheckHardwareStateRunsTheCheckersInOrderUntilTheFirstProblem)
{
   auto helper = makeHelper(15);
   tStatus status;
   // The checkers of the levels built so far pass on the simulated board.
   helper->getHardwareStateCheckerComposite().checkHardwareState(status);
   EXPECT_TRUE(status.isSuccess());
   Checker failing(-1074116981);
   Checker later(0);
   // The order of adding is the order of running, so failing has to go in before later for the
   // stop to show.
   helper->getHardwareStateCheckerComposite().add(&failing, status);
   helper->getHardwareStateCheckerComposite().add(&later, status);
   helper->getHardwareStateCheckerComposite().checkHardwareState(status);
   EXPECT_EQ(status.getCode(), -1074116981);
   // The first problem ends the round: failing ran once and left its code, and later did not get
   // to make its check.
   EXPECT_EQ(failing.runs, 1);
   EXPECT_EQ(later.runs, 0);
   // An incoming error runs nothing.
   helper->getHardwareStateCheckerComposite().checkHardwareState(status);
   EXPECT_EQ(failing.runs, 1);
   // The other status still holds the checker's error, so the removal gets one of its own.
   tStatus local;
   // Both checkers are local objects declared after the helper and are destroyed before it. Taking
   // them out keeps the composite from holding pointers to dead objects during teardown.
   helper->getHardwareStateCheckerComposite().remove(&failing, local);
   helper->getHardwareStateCheckerComposite().remove(&later, local);
}

}  // namespace
}  // namespace bringup
