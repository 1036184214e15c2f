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

typedef qv5917_shared::SetupLevel Level;

// Firmware download targets of levels 4 and 7.
constexpr uint32_t kFirmwareTargetNonIsolatedFpga = 0;
constexpr uint32_t kFirmwareTargetIsolatedFpga = 1;

// Answers an operation whose serving object this build does not create: -52002 (nothing when
// the status already holds an error), nothing touched.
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

QuelvarHelper::QuelvarHelper(nQVBRAL000::tPCIDevice* device,
                             const nQVBRAL000::tEventDescriptor& eventDescriptor,
                             uint64_t customNonIsolatedFpgaImage,
                             uint64_t customNonIsolatedFpgaImageSize,
                             uint64_t customIsolatedFpgaImage, uint64_t customIsolatedFpgaImageSize,
                             uint64_t customSubroutineData, uint32_t customSubroutineDataWordCount,
                             uint64_t customSubroutineIds, uint64_t customSubroutineAddresses,
                             uint32_t customSubroutineCount, uint64_t errorsToDisable,
                             uint64_t errorsToDisableCount, CoolingModeState* coolingModeState,
                             bool ignoreBoardStartupFailure, tSetupTracker& tracker)
    : devicePtr(device),
      cleanupOperationComposite(kCleanupCapacity, tracker.getStatus()),
      hardwareStateCheckerComposite(),
      coolingModeStatePtr(coolingModeState),
      cleanupCompositeReady(tracker.getStatus().isNotFatal())
{
   nQVBRALS100::tStatus& status = tracker.getStatus();

   // Each create clears its slot and does nothing once the status is fatal; a task that fails
   // is torn down at once and leaves its slot empty. The tracker advances only past a level
   // whose task succeeded.
   regiDispatchersTask.create(status);
   advance(tracker, Level::kDispatchers);

   capsTask.create(status, devicePtr);
   advance(tracker, Level::kCapabilities);

   tmx9ObjectsTask.create(status, devicePtr, hardwareStateCheckerComposite,
                          regiDispatchersTask.get());
   advance(tracker, Level::kTimingChipObjects);

   nonIsolatedDownloadTask.create(status, eventDescriptor, customNonIsolatedFpgaImage,
                                  customNonIsolatedFpgaImageSize, kFirmwareTargetNonIsolatedFpga,
                                  tmx9ObjectsTask.get());
   advance(tracker, Level::kNisoFpgaDownload);

   nonIsolatedObjectsTask.create(status, hardwareStateCheckerComposite, regiDispatchersTask.get(),
                                 tmx9ObjectsTask.get(), coolingModeStatePtr, capsTask.get());
   advance(tracker, Level::kNisoObjects);

   powerMonitorsTask.create(status, nonIsolatedObjectsTask.get());
   advance(tracker, Level::kPowerMonitors);

   isolatedDownloadTask.create(status, eventDescriptor, customIsolatedFpgaImage,
                               customIsolatedFpgaImageSize, kFirmwareTargetIsolatedFpga,
                               tmx9ObjectsTask.get(), nonIsolatedObjectsTask.get());
   advance(tracker, Level::kIsoFpgaDownload);

   subroutinePackageRegisterTask.create(status, eventDescriptor, customSubroutineData,
                                        customSubroutineDataWordCount, customSubroutineIds,
                                        customSubroutineAddresses, customSubroutineCount);
   advance(tracker, Level::kSubroutinePackage);

   isolatedObjectsTask.create(status, hardwareStateCheckerComposite, regiDispatchersTask.get(),
                              nonIsolatedObjectsTask.get(), subroutinePackageRegisterTask.get());
   advance(tracker, Level::kIsoObjects);

   dmaObjectsTask.create(status, devicePtr, tmx9ObjectsTask.get(), nonIsolatedObjectsTask.get(),
                         isolatedObjectsTask.get());
   advance(tracker, Level::kDmaObjects);

   loadCalibrationValuesTask.create(status, isolatedObjectsTask.get(), tmx9ObjectsTask.get());
   advance(tracker, Level::kCalibration);

   routingObjectsTask.create(status, nonIsolatedObjectsTask.get(), isolatedObjectsTask.get(),
                             capsTask.get());
   advance(tracker, Level::kRoutingObjects);

   localRAMConfigureTask.create(status, subroutinePackageRegisterTask.get(),
                                isolatedObjectsTask.get());
   advance(tracker, Level::kLocalRam);

   boardStartupTask.create(status, isolatedObjectsTask.get(), nonIsolatedObjectsTask.get(),
                           tmx9ObjectsTask.get(), subroutinePackageRegisterTask.get(),
                           eventDescriptor, errorsToDisable, errorsToDisableCount,
                           ignoreBoardStartupFailure);
   advance(tracker, Level::kBoardStartUp);

   // Level 15 has no task; reaching it marks nothing.
   advance(tracker, Level::kFullySetUp);
}

void QuelvarHelper::advance(tSetupTracker& tracker, qv5917_shared::SetupLevel::type level)
{
   if (tracker.isFatal())
   {
      return;
   }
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
   boardStartupTask.destroy();
   localRAMConfigureTask.destroy();
   routingObjectsTask.destroy();
   loadCalibrationValuesTask.destroy();
   dmaObjectsTask.destroy();
   isolatedObjectsTask.destroy();
   subroutinePackageRegisterTask.destroy();
   isolatedDownloadTask.destroy();
   powerMonitorsTask.destroy();
   nonIsolatedObjectsTask.destroy();
   nonIsolatedDownloadTask.destroy();
   tmx9ObjectsTask.destroy();
   capsTask.destroy();
   regiDispatchersTask.destroy();
   // The checker composite and then the cleanup composite go with the members.
}

bool QuelvarHelper::hasTask(uint32_t level) const
{
   switch (level)
   {
      case Level::kDispatchers:
         return regiDispatchersTask.isSet();
      case Level::kCapabilities:
         return capsTask.isSet();
      case Level::kTimingChipObjects:
         return tmx9ObjectsTask.isSet();
      case Level::kNisoFpgaDownload:
         return nonIsolatedDownloadTask.isSet();
      case Level::kNisoObjects:
         return nonIsolatedObjectsTask.isSet();
      case Level::kPowerMonitors:
         return powerMonitorsTask.isSet();
      case Level::kIsoFpgaDownload:
         return isolatedDownloadTask.isSet();
      case Level::kSubroutinePackage:
         return subroutinePackageRegisterTask.isSet();
      case Level::kIsoObjects:
         return isolatedObjectsTask.isSet();
      case Level::kDmaObjects:
         return dmaObjectsTask.isSet();
      case Level::kCalibration:
         return loadCalibrationValuesTask.isSet();
      case Level::kRoutingObjects:
         return routingObjectsTask.isSet();
      case Level::kLocalRam:
         return localRAMConfigureTask.isSet();
      case Level::kBoardStartUp:
         return boardStartupTask.isSet();
      default:
         return false;
   }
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
   return nullptr;
}

IsolatedControllers* QuelvarHelper::getIsolatedControllers()
{
   return nullptr;
}

NonIsolatedControllers* QuelvarHelper::getNonIsolatedControllers()
{
   return nullptr;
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
   if (status.isFatal())
   {
      return;
   }
   hardwareStateCheckerComposite.checkHardwareState(status);
}

uint16_t QuelvarHelper::readTemperatureSensor(nQVBRALS100::tStatus& status)
{
   notSupported(status);
   return 0;
}

void QuelvarHelper::setCoolingMode(uint32_t coolingMode, uint32_t source,
                                   nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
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
   (void)dmaChannel;
   (void)referenceCount;
   (void)byteCount;
   (void)timeout;
   (void)timedOut;
   notSupported(status);
}

void QuelvarHelper::cancelWaitUntilBytesTransferred(uint32_t dmaChannel)
{
   (void)dmaChannel;
}

void QuelvarHelper::notifyAllDMAWaiters() {}

}  // namespace qv5917_driver
