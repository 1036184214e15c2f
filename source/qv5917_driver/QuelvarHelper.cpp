// The board helper: set-up task list, teardown and the operations that reach the board's
// objects.

#include <qv5917_driver/QuelvarHelper.h>

#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvsdbg/qvsdbg.h>
#include <tavik_caps_manager/Caps.h>

#include <qv5917_driver/setupTeardownTask/BoardStartup.h>
#include <qv5917_driver/setupTeardownTask/Caps.h>
#include <qv5917_driver/setupTeardownTask/DMAObjects.h>
#include <qv5917_driver/setupTeardownTask/IsolatedFirmwareDownload.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/LoadCalibrationValues.h>
#include <qv5917_driver/setupTeardownTask/LocalRAMConfigure.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedFirmwareDownload.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/PowerMonitorsTask.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/RoutingObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

namespace
{

// Answers an operation whose serving object this build does not create: kStatusNotSupported
// (nothing when the status already holds an error), nothing touched.
void notSupported(nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------------

// The set-up tasks, in set-up order. Each create clears its slot and does nothing once the
// status is fatal; a task that fails is torn down at once and leaves its slot empty.
constexpr QuelvarHelper::SetupTask QuelvarHelper::kSetupTasks[kSetupTaskCount] = {
    task<&QuelvarHelper::regiDispatchersTask>(
        Level::kDispatchers, [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.regiDispatchersTask.create(status); }),
    task<&QuelvarHelper::capsTask>(
        Level::kCapabilities, [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.capsTask.create(status, h.devicePtr); }),
    task<&QuelvarHelper::tmx9ObjectsTask>(
        Level::kTimingChipObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           h.tmx9ObjectsTask.create(status, h.devicePtr, h.hardwareStateCheckerComposite,
                                    h.regiDispatchersTask.get());
        }),
    task<&QuelvarHelper::nonIsolatedDownloadTask>(
        Level::kNisoFpgaDownload,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           h.nonIsolatedDownloadTask.create(
               status, in.eventDescriptor, in.parameters.customNonIsolatedFpgaImage,
               in.parameters.customNonIsolatedFpgaImageSize, kNonIsolatedFpga,
               h.tmx9ObjectsTask.get());
        }),
    task<&QuelvarHelper::nonIsolatedObjectsTask>(
        Level::kNisoObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           h.nonIsolatedObjectsTask.create(status, h.hardwareStateCheckerComposite,
                                           h.regiDispatchersTask.get(), h.tmx9ObjectsTask.get(),
                                           h.coolingModeStatePtr, h.capsTask.get());
        }),
    task<&QuelvarHelper::powerMonitorsTask>(
        Level::kPowerMonitors,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.powerMonitorsTask.create(status, h.nonIsolatedObjectsTask.get()); }),
    task<&QuelvarHelper::isolatedDownloadTask>(
        Level::kIsoFpgaDownload,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           h.isolatedDownloadTask.create(
               status, in.eventDescriptor, in.parameters.customIsolatedFpgaImage,
               in.parameters.customIsolatedFpgaImageSize, kIsolatedFpga,
               h.tmx9ObjectsTask.get(), h.nonIsolatedObjectsTask.get());
        }),
    task<&QuelvarHelper::subroutinePackageRegisterTask>(
        Level::kSubroutinePackage,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           // The device refused counts that do not fit in 32 bits before set-up.
           const CustomResetParameters& p = in.parameters;
           h.subroutinePackageRegisterTask.create(
               status, in.eventDescriptor, p.customSubroutineData,
               static_cast<uint32_t>(p.customSubroutineDataWordCount), p.customSubroutineIds,
               p.customSubroutineAddresses, static_cast<uint32_t>(p.customSubroutineCount));
        }),
    task<&QuelvarHelper::isolatedObjectsTask>(Level::kIsoObjects,
                                              [](QuelvarHelper& h, const SetupInputs&,
                                                 nQVBRALS100::tStatus& status)
                                              {
                                                 h.isolatedObjectsTask.create(
                                                     status, h.hardwareStateCheckerComposite,
                                                     h.regiDispatchersTask.get(),
                                                     h.nonIsolatedObjectsTask.get(),
                                                     h.subroutinePackageRegisterTask.get());
                                              }),
    task<&QuelvarHelper::dmaObjectsTask>(Level::kDmaObjects,
                                         [](QuelvarHelper& h, const SetupInputs&,
                                            nQVBRALS100::tStatus& status)
                                         {
                                            h.dmaObjectsTask.create(status, h.devicePtr,
                                                                    h.tmx9ObjectsTask.get(),
                                                                    h.nonIsolatedObjectsTask.get(),
                                                                    h.isolatedObjectsTask.get());
                                         }),
    task<&QuelvarHelper::loadCalibrationValuesTask>(Level::kCalibration,
                                                    [](QuelvarHelper& h, const SetupInputs&,
                                                       nQVBRALS100::tStatus& status)
                                                    {
                                                       h.loadCalibrationValuesTask.create(
                                                           status, h.isolatedObjectsTask.get(),
                                                           h.tmx9ObjectsTask.get());
                                                    }),
    task<&QuelvarHelper::routingObjectsTask>(
        Level::kRoutingObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           h.routingObjectsTask.create(status, h.nonIsolatedObjectsTask.get(),
                                       h.isolatedObjectsTask.get(), h.capsTask.get());
        }),
    task<&QuelvarHelper::localRAMConfigureTask>(Level::kLocalRam,
                                                [](QuelvarHelper& h, const SetupInputs&,
                                                   nQVBRALS100::tStatus& status)
                                                {
                                                   h.localRAMConfigureTask.create(
                                                       status,
                                                       h.subroutinePackageRegisterTask.get(),
                                                       h.isolatedObjectsTask.get());
                                                }),
    task<&QuelvarHelper::boardStartupTask>(
        Level::kBoardStartUp,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           h.boardStartupTask.create(
               status, h.isolatedObjectsTask.get(), h.nonIsolatedObjectsTask.get(),
               h.tmx9ObjectsTask.get(), h.subroutinePackageRegisterTask.get(), in.eventDescriptor,
               in.parameters.errorsToDisable, in.parameters.errorsToDisableCount,
               in.parameters.ignoreBoardStartupFailure != 0);
        }),
};

constexpr bool QuelvarHelper::setupTasksAreInLevelOrder()
{
   for (uint32_t i = 0; i < kSetupTaskCount; ++i)
   {
      if (static_cast<uint32_t>(kSetupTasks[i].level) != i + 1)
      {
         return false;
      }
   }
   return true;
}

QuelvarHelper::QuelvarHelper(nQVBRAL000::tPCIDevice* device,
                             const nQVBRAL000::tEventDescriptor& eventDescriptor,
                             const CustomResetParameters& parameters,
                             CoolingModeState* coolingModeState, tSetupTracker& tracker)
    : devicePtr(device),
      cleanupOperationComposite(kCleanupCapacity, tracker.getStatus()),
      hardwareStateCheckerComposite(),
      coolingModeStatePtr(coolingModeState),
      cleanupCompositeReady(tracker.getStatus().isNotFatal())
{
   // The tracker advances only past a level whose task succeeded.
   const SetupInputs inputs = {eventDescriptor, parameters};
   for (const SetupTask& setupTask : kSetupTasks)
   {
      setupTask.create(*this, inputs, tracker.getStatus());
      advance(tracker, setupTask.level);
   }
   // Level 15 has no task; reaching it marks nothing.
   advance(tracker, Level::kFullySetUp);
}

void QuelvarHelper::advance(tSetupTracker& tracker, qv5917_shared::SetupLevel::type level)
{
   QV_RETURN_IF_FATAL(tracker);
   tracker.advance(level);
}

QuelvarHelper::~QuelvarHelper()
{
   // Every open session undoes what it started while the board objects still exist.
   if (cleanupCompositeReady && (devicePtr == nullptr || devicePtr->getPowerRestoreFlag()))
   {
      nQVBRALS100::tStatus cleanupStatus;
      cleanupOperationComposite.cleanup(cleanupStatus);
   }

   // The reverse of the set-up order; each slot only when set.
   for (uint32_t remaining = kSetupTaskCount; remaining > 0; --remaining)
   {
      const SetupTask& setupTask = kSetupTasks[remaining - 1];
      (this->*setupTask.destroy)();
   }
   // The checker composite and then the cleanup composite go with the members.
}

bool QuelvarHelper::hasTask(uint32_t level) const
{
   static_assert(setupTasksAreInLevelOrder(), "one set-up task per level 1 to 14, in order");
   for (const SetupTask& setupTask : kSetupTasks)
   {
      if (static_cast<uint32_t>(setupTask.level) == level)
      {
         return (this->*setupTask.isSet)();
      }
   }
   return false;
}

// ---------------------------------------------------------------------------------------
// Getters of level objects
// ---------------------------------------------------------------------------------------

pelmok::ARMDispatcher* QuelvarHelper::getARMDispatcher()
{
   return &regiDispatchersTask->armDispatcher;
}

devicewindow::DeviceWindowDispatcher* QuelvarHelper::getDeviceWindowDispatcher()
{
   return &regiDispatchersTask->deviceWindowDispatcher;
}

storagemap::StorageMapDispatcher* QuelvarHelper::getStorageMapDispatcher()
{
   return &regiDispatchersTask->storageMapDispatcher;
}

qvark::RoutingResourcesManagerInterface* QuelvarHelper::getRoutingResourcesManager()
{
   return nullptr;
}

hlvdma::DMADispatcher* QuelvarHelper::getDMADispatcher()
{
   return dmaObjectsTask.get() != nullptr ? &dmaObjectsTask->getDispatcher() : nullptr;
}

IsolatedControllers* QuelvarHelper::getIsolatedControllers()
{
   return nullptr;
}

NonIsolatedControllers* QuelvarHelper::getNonIsolatedControllers()
{
   return &nonIsolatedObjectsTask->getNonIsolatedControllers();
}

dravk::CleanupOperationComposite& QuelvarHelper::getCleanupOperationComposite()
{
   return cleanupOperationComposite;
}

dravk::HardwareStateCheckerComposite& QuelvarHelper::getHardwareStateCheckerComposite()
{
   return hardwareStateCheckerComposite;
}

const tavik_caps::Caps* QuelvarHelper::getCaps()
{
   return capsTask->capsPtr;
}

const char* QuelvarHelper::getModelName()
{
   QVSDBG_ASSERT_MSG(capsTask->capsPtr, " Failed - capsTask.capsPtr was not created successfully!");
   return capsTask->capsPtr->modelName;
}

// ---------------------------------------------------------------------------------------
// Board information and state
// ---------------------------------------------------------------------------------------

uint32_t QuelvarHelper::getSerialNumber(nQVBRALS100::tStatus& status)
{
   notSupported(status);
   return 0;
}

void QuelvarHelper::checkHardwareState(uint64_t unused, nQVBRALS100::tStatus& status)
{
   (void)unused;
   QV_RETURN_IF_FATAL(status);
   hardwareStateCheckerComposite.checkHardwareState(status);
}

uint16_t QuelvarHelper::readTemperatureSensor(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return nonIsolatedObjectsTask->getNonIsolatedControllers()
       .getTemperatureSensorController()
       .readTemperatureSensor(status);
}

void QuelvarHelper::setCoolingMode(uint32_t coolingMode, uint32_t source,
                                   nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The setting takes the value as its low 8 bits.
   nonIsolatedObjectsTask->getCoolingModeSetting().setCoolingMode(
       static_cast<uint8_t>(coolingMode & 0xFF), source, status);
}

uint32_t QuelvarHelper::getCoolingMode()
{
   return nonIsolatedObjectsTask->getCoolingModeSetting().getCoolingMode();
}

uint32_t QuelvarHelper::getRequestedCoolingMode()
{
   return nonIsolatedObjectsTask->getCoolingModeSetting().getRequestedCoolingMode();
}

bool QuelvarHelper::queryInCompliance(uint8_t channel, nQVBRALS100::tStatus& status)
{
   (void)channel;
   notSupported(status);
   return false;
}

// ---------------------------------------------------------------------------------------
// Subroutines and the sequence engine
// ---------------------------------------------------------------------------------------

uint32_t QuelvarHelper::getNumSubroutines(nQVBRALS100::tStatus& status)
{
   notSupported(status);
   return 0;
}

void QuelvarHelper::getSubroutines(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                   uint64_t subroutineIdsAddress,
                                   uint64_t subroutineAddressesAddress, uint32_t subroutineCount,
                                   nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)subroutineIdsAddress;
   (void)subroutineAddressesAddress;
   (void)subroutineCount;
   notSupported(status);
}

void QuelvarHelper::executeSubroutine(uint32_t subroutineId, uint32_t timeout,
                                      nQVBRALS100::tStatus& status)
{
   (void)subroutineId;
   (void)timeout;
   notSupported(status);
}

void QuelvarHelper::startSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t channelMask, uint32_t commandCount,
                                        nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)channelMask;
   (void)commandCount;
   notSupported(status);
}

void QuelvarHelper::resetSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)channelMask;
   notSupported(status);
}

bool QuelvarHelper::isSequenceEngineRunning(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)channelMask;
   notSupported(status);
   return false;
}

// ---------------------------------------------------------------------------------------
// Measure unit, calibration and hardware errors
// ---------------------------------------------------------------------------------------

void QuelvarHelper::configureMeasureUnit(uint32_t kind, const uint8_t* configuration,
                                         bool armedMode, nQVBRALS100::tStatus& status)
{
   (void)kind;
   (void)configuration;
   (void)armedMode;
   notSupported(status);
}

void QuelvarHelper::armMeasureUnit(halvanesharedsource::KernelSession* session, uint32_t channel,
                                   nQVBRALS100::tStatus& status)
{
   (void)session;
   (void)channel;
   notSupported(status);
}

void QuelvarHelper::resetMeasureUnit(halvanesharedsource::KernelSession* session, uint32_t channel,
                                     nQVBRALS100::tStatus& status)
{
   (void)session;
   (void)channel;
   notSupported(status);
}

void QuelvarHelper::getMeasurement(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                   uint8_t channel, uint32_t kind, uint64_t bufferAddress,
                                   uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)channel;
   (void)kind;
   (void)bufferAddress;
   (void)bufferSize;
   notSupported(status);
}

void QuelvarHelper::getHardwareErrors(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t bufferAddress, uint32_t bufferSize,
                                      nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   (void)bufferAddress;
   (void)bufferSize;
   notSupported(status);
}

void QuelvarHelper::checkBoardAndChannelBasedHardwareErrors(uint64_t channelMask,
                                                            nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   notSupported(status);
}

void QuelvarHelper::clearChannelBasedHardwareErrors(uint64_t channelMask,
                                                    nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   notSupported(status);
}

void QuelvarHelper::checkMeasureFIFOOverflowStatus(uint64_t channelMask,
                                                   nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   notSupported(status);
}

void QuelvarHelper::fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index,
                                                    uint64_t* samples, uint32_t sampleCount,
                                                    nQVBRALS100::tStatus& status)
{
   (void)channel;
   (void)index;
   (void)samples;
   (void)sampleCount;
   notSupported(status);
}

void QuelvarHelper::loadCalibrationToFirmwareFromStorageMapSoftcopy(uint64_t channelMask,
                                                                    nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   notSupported(status);
}

// ---------------------------------------------------------------------------------------
// Triggers and events
// ---------------------------------------------------------------------------------------

bool QuelvarHelper::overrideTrigger(uint64_t unused, uint32_t triggerId,
                                    nQVBRALS100::tStatus& status)
{
   (void)unused;
   (void)triggerId;
   notSupported(status);
   return false;
}

bool QuelvarHelper::checkEventLatch(uint64_t channelMask, uint16_t eventId,
                                    nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   (void)eventId;
   notSupported(status);
   return false;
}

void QuelvarHelper::clearEventLatch(uint64_t channelMask, uint16_t eventId,
                                    nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   (void)eventId;
   notSupported(status);
}

void QuelvarHelper::clearAllEventLatches(uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   (void)channelMask;
   notSupported(status);
}

// ---------------------------------------------------------------------------------------
// Routing and auxiliary IO
// ---------------------------------------------------------------------------------------

void QuelvarHelper::setAuxiliaryIoConfig(const uint32_t* configuration,
                                         nQVBRALS100::tStatus& status)
{
   (void)configuration;
   notSupported(status);
}

void QuelvarHelper::setRoutingResources() {}

void QuelvarHelper::clearRoutingResources() {}

// ---------------------------------------------------------------------------------------
// DMA waits
// ---------------------------------------------------------------------------------------

void QuelvarHelper::waitUntilBytesTransferred(uint32_t dmaChannel, uint64_t referenceCount,
                                              uint64_t byteCount, uint32_t timeout,
                                              uint8_t* timedOut, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (dmaChannel >= constants::numberOfDMAChannels)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   WexelDMAControllers* controllers = dmaObjectsTask->getControllers();
   bool timedOutFlag = *timedOut != 0;
   controllers->getWexelDmaInterruptController()->waitUntilBytesTransferred(
       *controllers->getStreamController(dmaChannel), dmaChannel, referenceCount, byteCount,
       timeout, timedOutFlag, status);
   *timedOut = timedOutFlag ? 1 : 0;
}

// Without DMA objects (below level 10) there is no waiter to wake.
void QuelvarHelper::cancelWaitUntilBytesTransferred(uint32_t dmaChannel)
{
   if (dmaObjectsTask.get() != nullptr && dmaChannel < constants::numberOfDMAChannels)
   {
      dmaObjectsTask->getControllers()->getWexelDmaInterruptController()->notify(
          dmaChannel, static_cast<int32_t>(kStatusWaitCancelled));
   }
}

void QuelvarHelper::notifyAllDMAWaiters()
{
   if (dmaObjectsTask.get() != nullptr)
   {
      dmaObjectsTask->getControllers()->getWexelDmaInterruptController()->closeWaits(
          static_cast<int32_t>(kStatusSessionInvalid));
   }
}

void QuelvarHelper::openDMAWaits()
{
   if (dmaObjectsTask.get() != nullptr)
   {
      dmaObjectsTask->getControllers()->getWexelDmaInterruptController()->openWaits();
   }
}

}  // namespace qv5917_driver
