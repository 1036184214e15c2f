// The board helper's operations: level-1 dispatchers, capabilities, cooling mode, the
// hardware-state check, and the operations whose objects this build does not create yet.

#include <functional>
#include <string>
#include <vector>

#include <qvsim/usermem.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <pelmok/ARMDispatcher.h>
#include <storageMapGenerator/StorageMapDispatcher.h>
#include <tavik_caps_manager/Caps.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

TEST_F(HelperTest, LevelOneDispatchersExistAndAreEmpty)
{
   auto helper = makeHelper(1);
   ASSERT_EQ(tracker_.getCurrentSetupLevel(), 1);
   qvsim::UserSpace user;
   qvsim::UserSpace::Scope scope(&user);
   const uint64_t names = user.map(64);
   const std::vector<std::function<uint64_t(tStatus&)>> counts = {
       [&](tStatus& s)
       { return helper->getARMDispatcher()->getNumberOfRegistrations(eventDescriptor_, s); },
       [&](tStatus& s) {
          return helper->getDeviceWindowDispatcher()->getNumberOfRegistrations(eventDescriptor_, s);
       },
       [&](tStatus& s)
       { return helper->getStorageMapDispatcher()->getNumberOfRegistrations(eventDescriptor_, s); },
   };
   const std::vector<std::function<void(tStatus&)>> nameExports = {
       [&](tStatus& s)
       { helper->getARMDispatcher()->getRegistrationNames(eventDescriptor_, names, s); },
       [&](tStatus& s)
       { helper->getDeviceWindowDispatcher()->getRegistrationNames(eventDescriptor_, names, s); },
       [&](tStatus& s)
       { helper->getStorageMapDispatcher()->getRegistrationNames(eventDescriptor_, names, s); },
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

TEST_F(HelperTest, GettersOfObjectsNotBuiltYetAnswerNull)
{
   auto helper = makeHelper(15);
   // Level 10 builds the DMA objects: the dispatcher is there.
   EXPECT_NE(helper->getDMADispatcher(), nullptr);
   EXPECT_EQ(helper->getRoutingResourcesManager(), nullptr);
   EXPECT_EQ(helper->getIsolatedControllers(), nullptr);
   EXPECT_EQ(helper->getCleanupOperationComposite().size(), 0u);
   // Without routing objects or DMA waiters these do nothing.
   helper->setRoutingResources();
   helper->clearRoutingResources();
   helper->notifyAllDMAWaiters();
   helper->cancelWaitUntilBytesTransferred(0);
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
      SimulatedBoard sim(c.subsystemID);
      auto helper = makeHelper(15, sim.device.get());
      ASSERT_TRUE(tracker_.getStatus().isSuccess()) << c.modelName;
      EXPECT_STREQ(helper->getModelName(), c.modelName);
      const tavik_caps::Caps* caps = helper->getCaps();
      ASSERT_NE(caps, nullptr);
      EXPECT_EQ(caps->pciSubsystemID, c.subsystemID);
      EXPECT_EQ(caps->requestedCoolingMode, 0x01000020u);
      EXPECT_STREQ(caps->featureName, "");
      EXPECT_TRUE(caps->coolingTierCaps.getTiers().begin() ==
                  caps->coolingTierCaps.getTiers().end());
      EXPECT_EQ(helper->getRequestedCoolingMode(), 0x01000020u);
   }
}

// The cooling-mode setting works on the device's state, which outlives every helper.
TEST_F(HelperTest, CoolingModeOverrideWinsOverPlainSetsAcrossHelpers)
{
   auto helper = makeHelper(15);
   EXPECT_EQ(helper->getCoolingMode(), 16u);
   struct Step
   {
      uint32_t value;
      uint32_t source;
      uint32_t expected;
      uint32_t expectedSource;
   };
   const Step steps[] = {
       {32, 2, 32, 2},
       {48, 1, 48, 1},
       {16, 2, 48, 1},
       {0x120, 1, 0x20, 1},
   };
   for (const Step& step : steps)
   {
      tStatus status;
      helper->setCoolingMode(step.value, step.source, status);
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(helper->getCoolingMode(), step.expected) << step.value;
      EXPECT_EQ(coolingModeState_.coolingModeSource, step.expectedSource) << step.value;
   }
   // An incoming error changes nothing.
   tStatus failed;
   QV_SET_STATUS(failed, -52005);
   helper->setCoolingMode(64, 1, failed);
   EXPECT_EQ(failed.getCode(), -52005);
   helper.reset();
   auto next = makeHelper(15);
   EXPECT_EQ(next->getCoolingMode(), 0x20u);
}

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
   helper->checkHardwareState(0, status);
   EXPECT_TRUE(status.isSuccess());
   Checker failing(-1074116981);
   Checker later(0);
   helper->getHardwareStateCheckerComposite().add(&failing, status);
   helper->getHardwareStateCheckerComposite().add(&later, status);
   helper->checkHardwareState(0, status);
   EXPECT_EQ(status.getCode(), -1074116981);
   EXPECT_EQ(failing.runs, 1);
   EXPECT_EQ(later.runs, 0);
   // An incoming error runs nothing.
   helper->checkHardwareState(0, status);
   EXPECT_EQ(failing.runs, 1);
   tStatus local;
   helper->getHardwareStateCheckerComposite().remove(&failing, local);
   helper->getHardwareStateCheckerComposite().remove(&later, local);
}

TEST_F(HelperTest, OperationsWithoutTheirObjectAnswerNotSupported)
{
   auto helper = makeHelper(15);
   qv5917_driver::QuelvarHelper& h = *helper;
   const nQVBRAL000::tEventDescriptor& ed = eventDescriptor_;
   uint64_t samples[2] = {5, 5};
   const uint8_t configuration[64] = {};
   const uint32_t auxiliary[8] = {};
   const std::vector<std::pair<const char*, std::function<void(tStatus&)>>> operations = {
       {"getSerialNumber", [&](tStatus& s) { EXPECT_EQ(h.getSerialNumber(s), 0u); }},
       {"queryInCompliance", [&](tStatus& s) { EXPECT_FALSE(h.queryInCompliance(0, s)); }},
       {"getNumSubroutines", [&](tStatus& s) { EXPECT_EQ(h.getNumSubroutines(s), 0u); }},
       {"getSubroutines", [&](tStatus& s) { h.getSubroutines(ed, 0x1000, 0x2000, 3, s); }},
       {"executeSubroutine", [&](tStatus& s) { h.executeSubroutine(1, 1000, s); }},
       {"startSequenceEngine", [&](tStatus& s) { h.startSequenceEngine(ed, 1, 4, s); }},
       {"resetSequenceEngine", [&](tStatus& s) { h.resetSequenceEngine(ed, 1, s); }},
       {"isSequenceEngineRunning",
        [&](tStatus& s) { EXPECT_FALSE(h.isSequenceEngineRunning(ed, 1, s)); }},
       {"configureMeasureUnit",
        [&](tStatus& s) { h.configureMeasureUnit(1, configuration, false, s); }},
       {"armMeasureUnit", [&](tStatus& s) { h.armMeasureUnit(nullptr, 0, s); }},
       {"resetMeasureUnit", [&](tStatus& s) { h.resetMeasureUnit(nullptr, 0, s); }},
       {"getMeasurement", [&](tStatus& s) { h.getMeasurement(ed, 0, 1, 0x1000, 40, s); }},
       {"getHardwareErrors", [&](tStatus& s) { h.getHardwareErrors(ed, 0x1000, 32, s); }},
       {"checkBoardAndChannelBasedHardwareErrors",
        [&](tStatus& s) { h.checkBoardAndChannelBasedHardwareErrors(1, s); }},
       {"clearChannelBasedHardwareErrors",
        [&](tStatus& s) { h.clearChannelBasedHardwareErrors(1, s); }},
       {"checkMeasureFIFOOverflowStatus",
        [&](tStatus& s) { h.checkMeasureFIFOOverflowStatus(1, s); }},
       {"fetchChargeBalanceOffsetRawData",
        [&](tStatus& s) { h.fetchChargeBalanceOffsetRawData(0, 1, samples, 2, s); }},
       {"loadCalibrationToFirmwareFromStorageMapSoftcopy",
        [&](tStatus& s) { h.loadCalibrationToFirmwareFromStorageMapSoftcopy(1, s); }},
       {"overrideTrigger", [&](tStatus& s) { EXPECT_FALSE(h.overrideTrigger(0, 0x40C, s)); }},
       {"checkEventLatch", [&](tStatus& s) { EXPECT_FALSE(h.checkEventLatch(1, 0x130, s)); }},
       {"clearEventLatch", [&](tStatus& s) { h.clearEventLatch(1, 0x130, s); }},
       {"clearAllEventLatches", [&](tStatus& s) { h.clearAllEventLatches(1, s); }},
       {"setAuxiliaryIoConfig", [&](tStatus& s) { h.setAuxiliaryIoConfig(auxiliary, s); }},
   };
   const size_t boardAccesses = sim_->board->log().size();
   for (const auto& [name, operation] : operations)
   {
      tStatus status;
      operation(status);
      EXPECT_EQ(status.getCode(), kNotSupported) << name;
      // A caller's error comes back unchanged.
      tStatus failed;
      QV_SET_STATUS(failed, -52005);
      operation(failed);
      EXPECT_EQ(failed.getCode(), -52005) << name;
   }
   EXPECT_EQ(samples[0], 5u);
   EXPECT_EQ(sim_->board->log().size(), boardAccesses);
}

}  // namespace
}  // namespace bringup
