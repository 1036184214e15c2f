#include <qv5917_driver/QuelvarDevice.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <dravk_Utilities/ioGate/AutoIOGate.h>
#include <hlvdma_StreamCreditController_Interfaces/DMADispatcher.h>
#include <pelmok/ARMDispatcher.h>
#include <qvark/BRALUserBufferWrapper.h>
#include <qvatomicop/operations.h>
#include <qvbral/protons/firmwareCapability/tQVCapabilityPCIAccessor.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>
#include <storageMapGenerator/StorageMapDispatcher.h>

#include <qv5917_driver/QuelvarHelper.h>

namespace qv5917_driver
{

namespace
{

typedef qv5917_shared::SetupLevel Level;
typedef halvanesharedsource::KernelSession KernelSession;

const Level::type kLevelReset = Level::kNothingSetUp;
const Level::type kLevelRegistrations = Level::kDispatchers;
const Level::type kLevelSubroutines = Level::kSubroutinePackage;
const Level::type kLevelHardwareErrors = Level::kIsoObjects;
const Level::type kLevelDMA = Level::kDmaObjects;
const Level::type kLevelRouting = Level::kRoutingObjects;
const Level::type kLevelBoard = Level::kFullySetUp;

const char* const kManufacturerName = "Vellacor";
const uint32_t kMeasureUnitConfigurationSize = 64;
const uint32_t kMeasureUnitConfigurationFlagByte = 12;
const uint32_t kAuxiliaryIoConfigurationSize = 32;
const uint32_t kAuxiliaryIoConfigurationWords = kAuxiliaryIoConfigurationSize / 4;

// The IO gate of one operation: entered for the calling session at the operation's level with
// a fresh status; a refusal is merged into the caller's status. The IO ends with the object.
class OperationGate
{
public:
   OperationGate(QuelvarDevice& device, const nQVBRAL000::tEventDescriptor& eventDescriptor,
                 Level::type level, nQVBRALS100::tStatus& status)
       : _gate(device, eventDescriptor.getSession(), device.getSetupTracker(), level, _gateStatus)
   {
      if (_gateStatus.isFatal())
      {
         status.merge(_gateStatus);
      }
   }

   bool refused() const { return _gateStatus.isFatal(); }

private:
   nQVBRALS100::tStatus _gateStatus;
   dravk::AutoIOGate<Level, KernelSession> _gate;
};

// Narrows a 64-bit count of the reset parameters; -52003 and 0 when it does not fit.
uint32_t narrowCount(uint64_t value, nQVBRALS100::tStatus& status)
{
   if (value > 0xFFFFFFFFull)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
      return 0;
   }
   return static_cast<uint32_t>(value);
}

// Upper-case hexadecimal without leading zeros ("0" for 0), terminated; at most 9 bytes.
void formatHex(uint32_t value, char (&text)[9])
{
   static const char kDigits[] = "0123456789ABCDEF";
   char reversed[8];
   uint32_t count = 0;
   do
   {
      reversed[count++] = kDigits[value & 0xF];
      value >>= 4;
   } while (value != 0 && count < 8);
   for (uint32_t i = 0; i < count; ++i)
   {
      text[i] = reversed[count - 1 - i];
   }
   text[count] = '\0';
}

// A zero-filled kernel array of count elements of size bytes (null for count 0, or with the
// status set when the allocation fails).
void* allocateZeroed(uint64_t bytes, nQVBRALS100::tStatus& status)
{
   if (bytes == 0 || status.isFatal())
   {
      return NULL;
   }
   void* block = nQVBRAL200_allocateMemory(bytes, status);
   if (block != NULL)
   {
      nQVOXM240_memSet(block, 0, bytes);
   }
   return block;
}

void freeBlock(void* block)
{
   if (block != NULL)
   {
      nQVOXM100_free(block);
   }
}

}  // namespace

// ------------------------------------------------------------------ operation frame

template <typename Call, typename Result>
Result QuelvarDevice::gatedCall(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                Level::type level, nQVBRALS100::tStatus& status,
                                std::type_identity_t<Result> refusedResult, Call&& call)
{
   OperationGate gate(*this, eventDescriptor, level, status);
   if (gate.refused())
   {
      return refusedResult;
   }
   return call();
}

template <typename Call>
void QuelvarDevice::gatedCall(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              Level::type level, nQVBRALS100::tStatus& status, Call&& call)
{
   OperationGate gate(*this, eventDescriptor, level, status);
   if (gate.refused())
   {
      return;
   }
   call();
}

// ------------------------------------------------------------------ construction

QuelvarDevice::QuelvarDevice(const nQVBRAL000::tPCIDeviceDescription& description,
                             nQVBRALS100::tStatus& status)
    : QuelvarDeviceBase(description, kDrainTimeoutCode, status),
      serialNumberProperty{NULL, nQVBRAL000::kPropertyTypeText, NULL, 0, 0},
      modelNameProperty{NULL, nQVBRAL000::kPropertyTypeText, NULL, 0, 0},
      manufacturerNameProperty{NULL, nQVBRAL000::kPropertyTypeText, NULL, 0, 0},
      pxiGeographicAddressProperty{NULL, nQVBRAL000::kPropertyTypeUInt32, NULL, 0, 0},
      mainInterface(this, MainInterface::kInterfaceName),
      coolingInterface(this, CoolingInterface::kInterfaceName),
      connectedAccessory(0),
      resourceReservationManager(kAlreadyReservedCode, kNotReservedCode, 1, kInvalidChannelCode,
                                 status),
      coolingModeState{kInitialCoolingMode, kCoolingModeSourceNone},
      helperPtr(NULL)
{
   appendDeviceInterface(&mainInterface, status);
   appendDeviceInterface(&coolingInterface, status);
}

// The device is always stopped, which deletes the helper, before it is deleted.
QuelvarDevice::~QuelvarDevice() {}

// ------------------------------------------------------------------ template hooks

void QuelvarDevice::onSetUp(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            const CustomResetParameters* parameters, tSetupTracker& tracker)
{
   QVSDBG_ASSERT_TEXT(helperPtr == NULL, "ASSERT(helperPtr == nullptr)");
   CustomResetParameters block;
   nQVOXM240_memSet(&block, 0, sizeof(block));
   if (parameters != NULL)
   {
      block = *parameters;
   }
   nQVBRALS100::tStatus& status = tracker.getStatus();
   const uint32_t wordCount = narrowCount(block.customSubroutineDataWordCount, status);
   const uint32_t subroutineCount = narrowCount(block.customSubroutineCount, status);
   // Sizes that the set-up tasks copy in from user memory: refused before anything is built.
   if (block.errorsToDisableCount != 0 && block.errorsToDisable == 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   if (block.customNonIsolatedFpgaImageSize > kMaxCustomImageSize ||
       block.customIsolatedFpgaImageSize > kMaxCustomImageSize ||
       block.customSubroutineDataWordCount > kMaxCustomImageSize / sizeof(uint64_t))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   QuelvarHelper* helper = new (status, true)
       QuelvarHelper(this, eventDescriptor, block.customNonIsolatedFpgaImage,
                     block.customNonIsolatedFpgaImageSize, block.customIsolatedFpgaImage,
                     block.customIsolatedFpgaImageSize, block.customSubroutineData, wordCount,
                     block.customSubroutineIds, block.customSubroutineAddresses, subroutineCount,
                     block.errorsToDisable, block.errorsToDisableCount, &coolingModeState,
                     block.ignoreBoardStartupFailure != 0, tracker);
   // Kept whatever the tracker says: a helper that stopped early serves the lower levels.
   helperPtr = helper;
}

void QuelvarDevice::onPostStart()
{
   if (helperPtr != NULL && getCurrentSetupLevel() >= kLevelRouting)
   {
      helperPtr->setRoutingResources();
   }
}

void QuelvarDevice::onResumeIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor)
{
   onPostStart();
}

void QuelvarDevice::onTearDown()
{
   QuelvarHelper* const helper = helperPtr;
   helperPtr = NULL;
   delete helper;
}

bool QuelvarDevice::onSuspendIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          tSuspendReason reason, bool vetoable)
{
   if (helperPtr != NULL)
   {
      const Level::type level = getCurrentSetupLevel();
      if (level >= kLevelDMA)
      {
         helperPtr->notifyAllDMAWaiters();
      }
      if (level >= kLevelRouting)
      {
         helperPtr->clearRoutingResources();
      }
   }
   return false;
}

nQVBRAL000::tSession* QuelvarDevice::onCreateSession(
    const nQVBRAL000::tEventDescriptor& eventDescriptor,
    nQVBRAL000::tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return NULL;
   }
   qvark::RoutingResourcesManagerInterface* routingManager = NULL;
   if (helperPtr != NULL && getCurrentSetupLevel() >= kLevelRouting)
   {
      routingManager = helperPtr->getRoutingResourcesManager();
   }
   KernelSession* session = new (status, true)
       KernelSession(deviceInterface, getResetCounter(), kNotReservedCode,
                     &resourceReservationManager, routingManager, kSessionCleanupCapacity, status);
   if (session != NULL && status.isNotFatal() && helperPtr != NULL)
   {
      helperPtr->getCleanupOperationComposite().add(session->getCleanupOperationComposite(),
                                                    status);
   }
   if (status.isFatal())
   {
      // Also when only the hook into the helper failed: a session whose undo actions a
      // teardown could not reach is not handed out.
      delete session;
      return NULL;
   }
   return session;
}

void QuelvarDevice::onCleanupSession(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     nQVBRAL000::tSession* session)
{
   if (session == NULL)
   {
      return;
   }
   KernelSession* const kernelSession = static_cast<KernelSession*>(session);
   if (helperPtr != NULL)
   {
      // A session opened before a reset is not in the new helper's list: that removal fails
      // harmlessly.
      nQVBRALS100::tStatus removeStatus;
      helperPtr->getCleanupOperationComposite().remove(
          kernelSession->getCleanupOperationComposite(), removeStatus);
   }
   delete kernelSession;
}

void QuelvarDevice::onRegisterProperties(nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   uint32_t serialNumber = 0;
   const char* modelName = NULL;
   if (helperPtr != NULL)
   {
      const Level::type level = getCurrentSetupLevel();
      if (level >= Level::kTimingChipObjects)
      {
         nQVBRALS100::tStatus serialStatus;
         serialNumber = helperPtr->getSerialNumber(serialStatus);
         status.merge(serialStatus);
      }
      if (level >= Level::kCapabilities)
      {
         modelName = helperPtr->getModelName();
      }
   }

   nQVBRALS100::tStatus textStatus;
   formatHex(serialNumber, serialNumberText);
   serialNumberProperty = {"serialNumber", nQVBRAL000::kPropertyTypeText, NULL,
                           reinterpret_cast<uint64_t>(serialNumberText), 0};
   modelNameProperty = {"modelName", nQVBRAL000::kPropertyTypeText, NULL,
                        reinterpret_cast<uint64_t>(modelName), 0};
   manufacturerNameProperty = {"manufacturerName", nQVBRAL000::kPropertyTypeText, NULL,
                               reinterpret_cast<uint64_t>(kManufacturerName), 0};
   appendDeviceProperty(&serialNumberProperty, textStatus);
   appendDeviceProperty(&modelNameProperty, textStatus);
   appendDeviceProperty(&manufacturerNameProperty, textStatus);
   status.merge(textStatus);

   // The geographic address has its own status: a board whose address cannot be read does
   // not publish it, and its error still reaches the caller.
   nQVBRALS100::tStatus addressStatus;
   const uint32_t address = readPXIGeographicAddress(addressStatus);
   pxiGeographicAddressProperty = {"pxiGeographicAddress", nQVBRAL000::kPropertyTypeUInt32, NULL,
                                   address, 0};
   appendDeviceProperty(&pxiGeographicAddressProperty, addressStatus);
   status.merge(addressStatus);
}

uint32_t QuelvarDevice::readPXIGeographicAddress(nQVBRALS100::tStatus& status)
{
   // The address sits in the geographic-address record of the bridge chip's capability list,
   // read through the bridge's configuration-port window. The accessor maps BAR 0; it is
   // unmapped here whatever the walk found.
   typedef nQVBRAL000::tWEXEL Chip;
   nQVBRAL000::tQVCapabilityPCIAccessor<Chip> accessor(*this, status);
   nQVBRAL000::tGeographicAddress<Chip> geographicAddress;
   accessor.getCapability(geographicAddress, status);
   unmapMemoryWindow(0, accessor.getBAR0Mapping(), 0);
   return status.isFatal() ? 0 : geographicAddress.getGeographicAddress();
}

// ------------------------------------------------------------------ IO notifiers

void QuelvarDevice::createIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint32_t notifierType,
                                     const nQVBRAL000::tIONotifierParams& params,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal() || notifierType != kRoutingNotifierType)
                {
                   return;
                }
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                qvark::RoutingSession* const routingSession = access.get();
                if (routingSession == NULL)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources);
                   return;
                }
                if (!routingSession->isInitialized())
                {
                   return;
                }
                nQVBRAL000::tMutex& mutex = routingSession->getMutex();
                mutex.acquire();
                if (routingSession->getIONotifier().isOpen())
                {
                   // One notifier per session: the open one stays.
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                else
                {
                   routingSession->getIONotifier().open(params, status);
                }
                mutex.release();
             });
}

void QuelvarDevice::destroyIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint32_t notifierType)
{
   nQVBRALS100::tStatus refusal;
   gatedCall(eventDescriptor, kLevelBoard, refusal,
             [&]
             {
                if (notifierType != kRoutingNotifierType)
                {
                   return;
                }
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                qvark::RoutingSession* const routingSession = access.get();
                if (routingSession == NULL || !routingSession->isInitialized())
                {
                   return;
                }
                nQVBRAL000::tMutex& mutex = routingSession->getMutex();
                mutex.acquire();
                if (routingSession->getIONotifier().isOpen())
                {
                   routingSession->getIONotifier().close();
                }
                mutex.release();
             });
}

// ------------------------------------------------------------------ checks

KernelSession* QuelvarDevice::sessionOf(const nQVBRAL000::tEventDescriptor& eventDescriptor)
{
   return static_cast<KernelSession*>(eventDescriptor.getSession());
}

void QuelvarDevice::reportInvalidChannel(nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, kInvalidChannelCode);
}

void QuelvarDevice::checkChannelIsZero(uint32_t channel, nQVBRALS100::tStatus& status)
{
   if (channel != 0)
   {
      reportInvalidChannel(status);
   }
}

void QuelvarDevice::checkMask(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() && (channelMask & ~1ull) != 0)
   {
      reportInvalidChannel(status);
   }
   if (status.isNotFatal() && channelMask == 0)
   {
      reportInvalidChannel(status);
   }
   if (status.isNotFatal())
   {
      sessionOf(eventDescriptor)->checkReserved(channelMask, status);
   }
}

void QuelvarDevice::checkSequenceEngineMask(uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() && channelMask != 1)
   {
      reportInvalidChannel(status);
   }
}

void QuelvarDevice::checkChannelReserved(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint32_t channel, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   checkChannelIsZero(channel, status);
   if (status.isNotFatal())
   {
      sessionOf(eventDescriptor)->checkReserved(1ull << channel, status);
   }
}

void QuelvarDevice::checkDMAChannel(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint32_t dmaChannel, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   // A DMA channel belongs to the board channel of half its number.
   if (dmaChannel > 1)
   {
      reportInvalidChannel(status);
      return;
   }
   checkMask(eventDescriptor, 1ull << (dmaChannel / 2), status);
}

hlvdma::DMADispatcher* QuelvarDevice::dmaDispatcher(nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return NULL;
   }
   hlvdma::DMADispatcher* const dispatcher = helperPtr->getDMADispatcher();
   if (dispatcher == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   }
   return dispatcher;
}

// ------------------------------------------------------------------ cooling

uint32_t QuelvarDevice::drevantPXICooling_getCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&] { return helperPtr->getCoolingMode(); });
}

void QuelvarDevice::drevantPXICooling_overrideCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t coolingMode,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->setCoolingMode(coolingMode, kCoolingModeSourceOverride, status); });
}

uint32_t QuelvarDevice::pxiCooling_getRequestedCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&] { return helperPtr->getRequestedCoolingMode(); });
}

void QuelvarDevice::pxiCooling_setCoolingMode(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                              uint32_t coolingMode, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->setCoolingMode(coolingMode, kCoolingModeSourcePlainSet, status); });
}

// ------------------------------------------------------------------ hardware conditions

void QuelvarDevice::hwCondition_clearChannelBasedHardwareErrors(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkMask(eventDescriptor, channelMask, status);
                helperPtr->clearChannelBasedHardwareErrors(channelMask, status);
             });
}

void QuelvarDevice::hwCondition_checkBoardAndChannelBasedHardwareErrors(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelHardwareErrors, status,
             [&]
             {
                // Board errors need no channel: an empty mask passes, no reservation is asked for.
                if (status.isNotFatal() && (channelMask & ~1ull) != 0)
                {
                   reportInvalidChannel(status);
                }
                helperPtr->checkBoardAndChannelBasedHardwareErrors(channelMask, status);
             });
}

void QuelvarDevice::hwCondition_checkMeasureFIFOOverflowStatus(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkMask(eventDescriptor, channelMask, status);
                helperPtr->checkMeasureFIFOOverflowStatus(channelMask, status);
             });
}

// ------------------------------------------------------------------ measure unit

void QuelvarDevice::measureUnit_arm(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint32_t channel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                helperPtr->armMeasureUnit(sessionOf(eventDescriptor), channel, status);
             });
}

void QuelvarDevice::measureUnit_reset(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint32_t channel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                helperPtr->resetMeasureUnit(sessionOf(eventDescriptor), channel, status);
             });
}

// ------------------------------------------------------------------ sequence engine

void QuelvarDevice::brenic_startSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, uint32_t commandCount,
                                               nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkSequenceEngineMask(channelMask, status);
                helperPtr->startSequenceEngine(eventDescriptor, channelMask, commandCount, status);
             });
}

void QuelvarDevice::brenic_resetSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkSequenceEngineMask(channelMask, status);
                helperPtr->resetSequenceEngine(eventDescriptor, channelMask, status);
             });
}

bool QuelvarDevice::brenic_isSequenceEngineRunning(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, false,
                    [&]
                    {
                       checkSequenceEngineMask(channelMask, status);
                       return helperPtr->isSequenceEngineRunning(eventDescriptor, channelMask,
                                                                 status);
                    });
}

void QuelvarDevice::brenic_downloadSubroutines(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t argument0, uint32_t argument1,
                                               uint64_t argument2, uint64_t argument3,
                                               uint32_t argument4, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported); });
}

void QuelvarDevice::brenic_getSubroutines(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t subroutineIdsAddress,
                                          uint64_t subroutineAddressesAddress,
                                          uint32_t subroutineCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelSubroutines, status,
             [&]
             {
                helperPtr->getSubroutines(eventDescriptor, subroutineIdsAddress,
                                          subroutineAddressesAddress, subroutineCount, status);
             });
}

uint32_t QuelvarDevice::brenic_getNumSubroutines(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelSubroutines, status, 0,
                    [&] { return helperPtr->getNumSubroutines(status); });
}

void QuelvarDevice::brenic_executeSubroutine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             uint64_t channelMask, uint32_t subroutineId,
                                             uint32_t timeout, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] {
                helperPtr->executeSubroutine(subroutineId, subroutineTimeoutInMicroseconds(timeout),
                                             status);
             });
}

uint32_t QuelvarDevice::subroutineTimeoutInMicroseconds(uint32_t milliseconds)
{
   const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000u;
   return microseconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(microseconds);
}

// ------------------------------------------------------------------ board

uint32_t QuelvarDevice::qv5917_getSetupLevel(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelReset, status, 0,
                    [&] { return static_cast<uint32_t>(getCurrentSetupLevel()); });
}

// ------------------------------------------------------------------ triggers and events

bool QuelvarDevice::triggersAndEvents_overrideTrigger(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t trigger,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, false,
                    [&]
                    {
                       helperPtr->overrideTrigger(channelMask, trigger, status);
                       return status.isNotFatal();
                    });
}

bool QuelvarDevice::triggersAndEvents_checkEventLatch(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, false,
                    [&]
                    {
                       checkMask(eventDescriptor, channelMask, status);
                       return helperPtr->checkEventLatch(channelMask, event, status);
                    });
}

void QuelvarDevice::triggersAndEvents_clearEventLatch(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkMask(eventDescriptor, channelMask, status);
                helperPtr->clearEventLatch(channelMask, event, status);
             });
}

void QuelvarDevice::triggersAndEvents_clearAllEventLatches(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkMask(eventDescriptor, channelMask, status);
                helperPtr->clearAllEventLatches(channelMask, status);
             });
}

// ------------------------------------------------------------------ tavik

void QuelvarDevice::tavik_getHardwareErrors(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t bufferAddress, uint32_t bufferSize,
                                            nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelHardwareErrors, status,
             [&]
             { helperPtr->getHardwareErrors(eventDescriptor, bufferAddress, bufferSize, status); });
}

uint32_t QuelvarDevice::tavik_readTemperatureSensor(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t sensor,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&]() -> uint32_t
                    {
                       if (status.isNotFatal() && sensor != 0)
                       {
                          QV_SET_STATUS(status, kInvalidSelectorCode);
                       }
                       if (status.isFatal())
                       {
                          return 0;
                       }
                       return helperPtr->readTemperatureSensor(status);
                    });
}

bool QuelvarDevice::tavik_queryInCompliance(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint8_t channel, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, false,
                    [&]
                    {
                       if (status.isNotFatal())
                       {
                          checkChannelIsZero(channel, status);
                       }
                       return helperPtr->queryInCompliance(channel, status);
                    });
}

void QuelvarDevice::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkMask(eventDescriptor, channelMask, status);
                helperPtr->loadCalibrationToFirmwareFromStorageMapSoftcopy(channelMask, status);
             });
}

void QuelvarDevice::tavik_configureMeasureUnit(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, uint32_t mode,
                                               uint64_t configurationAddress,
                                               uint32_t configurationSize, uint8_t flag,
                                               nQVBRALS100::tStatus& status)
{
   if (mode != 1 && mode != 2)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
   if (configurationAddress == 0 || configurationSize != kMeasureUnitConfigurationSize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                uint8_t configuration[kMeasureUnitConfigurationSize];
                nQVBRAL000::tUserBuffer(configurationAddress, kMeasureUnitConfigurationSize)
                    .read(0, configuration, kMeasureUnitConfigurationSize, status);
                if (status.isNotFatal() && mode == 1 &&
                    configuration[kMeasureUnitConfigurationFlagByte] != 0)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                helperPtr->configureMeasureUnit(mode, configuration, flag != 0, status);
             });
}

void QuelvarDevice::tavik_getMeasurement(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint8_t channel, uint32_t mode, uint64_t bufferAddress,
                                         uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   if (mode != 1 && mode != 2)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isNotFatal())
                {
                   checkChannelIsZero(channel, status);
                }
                helperPtr->getMeasurement(eventDescriptor, channel, mode, bufferAddress, bufferSize,
                                          status);
             });
}

void QuelvarDevice::tavik_fetchChargeBalanceOffsetRawData(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel, uint32_t index,
    uint64_t bufferAddress, uint32_t sampleCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                if (status.isNotFatal() && sampleCount > kMaxChargeBalanceSamples)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                if (status.isFatal())
                {
                   return;
                }
                const uint64_t bytes = static_cast<uint64_t>(sampleCount) * sizeof(uint64_t);
                uint64_t* const samples = static_cast<uint64_t*>(allocateZeroed(bytes, status));
                helperPtr->fetchChargeBalanceOffsetRawData(channel, index, samples, sampleCount,
                                                           status);
                if (status.isNotFatal() && bytes != 0)
                {
                   nQVBRAL000::tUserBuffer(bufferAddress, bytes).write(0, samples, bytes, status);
                }
                freeBlock(samples);
             });
}

uint32_t QuelvarDevice::tavik_getConnectedAccessory(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 1, [&] { return connectedAccessory; });
}

void QuelvarDevice::tavik_setConnectedAccessory(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                                uint32_t accessory, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { qvatomicop::exchange(&connectedAccessory, accessory); });
}

void QuelvarDevice::tavik_setAuxiliaryIoConfig(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, uint64_t configurationAddress,
                                               uint32_t configurationSize,
                                               nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() &&
       (configurationAddress == 0 || configurationSize != kAuxiliaryIoConfigurationSize))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                uint32_t configuration[kAuxiliaryIoConfigurationWords];
                nQVBRAL000::tUserBuffer(configurationAddress, kAuxiliaryIoConfigurationSize)
                    .read(0, configuration, kAuxiliaryIoConfigurationSize, status);
                helperPtr->setAuxiliaryIoConfig(configuration, status);
             });
}

// ------------------------------------------------------------------ dravk

void QuelvarDevice::dravk_checkHardwareState(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             uint64_t argument, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->checkHardwareState(argument, status); });
}

void QuelvarDevice::dravk_checkChannelHardwareState(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint64_t argument1,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported); });
}

void QuelvarDevice::dravk_cleanup(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                  nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelReset, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                dravk::CleanupOperationComposite* const composite =
                    sessionOf(eventDescriptor)->getCleanupOperationComposite();
                composite->cleanup(status);
                composite->clear();
             });
}

void QuelvarDevice::dravk_reserveResources(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                           uint64_t resourceMask, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                sessionOf(eventDescriptor)->reserveResources(resourceMask, status);
             });
}

// ------------------------------------------------------------------ routing

uint32_t QuelvarDevice::routing_queryVersion(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&]
                    {
                       KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                       return access.get() == NULL ? 0 : access.get()->queryVersion();
                    });
}

void QuelvarDevice::routing_destroyRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint32_t route, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                if (access.get() != NULL)
                {
                   access.get()->destroyRoute(route);
                }
             });
}

void QuelvarDevice::routing_unreserveRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                           uint32_t route, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                if (access.get() != NULL)
                {
                   access.get()->unreserveRoute(route);
                }
             });
}

void QuelvarDevice::routing_unprogramRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                           uint32_t route, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                if (access.get() != NULL)
                {
                   access.get()->unprogramRoute(route);
                }
             });
}

// The routing session of an admitted routing call that takes a status: -52020 when the
// session has none (nothing set on a fatal status).
#define QV5917_ROUTING_SESSION_OR_RETURN(access, status, result)     \
   if ((status).isFatal())                                           \
   {                                                                 \
      return result;                                                 \
   }                                                                 \
   if ((access).get() == NULL)                                       \
   {                                                                 \
      QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources); \
      return result;                                                 \
   }

void QuelvarDevice::routing_programRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint32_t route, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
                access.get()->programRoute(route, status);
             });
}

void QuelvarDevice::routing_resetTerminal(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint32_t terminal, uint32_t argument1,
                                          nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
                access.get()->resetTerminal(terminal, argument1, status);
             });
}

uint32_t QuelvarDevice::routing_calculateResetTerminal(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint32_t argument1,
    uint32_t argument2, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&]() -> uint32_t
                    {
                       KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                       QV5917_ROUTING_SESSION_OR_RETURN(access, status, 0);
                       return access.get()->calculateResetTerminal(argument0, argument1, argument2,
                                                                   status);
                    });
}

void QuelvarDevice::routing_getTopographyName(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                              uint64_t bufferAddress, uint32_t bufferSize,
                                              nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
                const nQVBRAL000::tUserBuffer buffer(bufferAddress, bufferSize);
                access.get()->getTopographyName(qvark::BRALUserBufferWrapper(buffer), status);
             });
}

void QuelvarDevice::routing_getRouteTerminalPath(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route, uint64_t terminalsAddress,
    uint32_t* terminalCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
                const nQVBRAL000::tUserBuffer buffer(
                    terminalsAddress,
                    static_cast<uint64_t>(*terminalCount) * qvark::kRouteTerminalPathEntrySize);
                access.get()->getRouteTerminalPath(route, qvark::BRALUserBufferWrapper(buffer),
                                                   *terminalCount, status);
             });
}

void QuelvarDevice::routing_reserveRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint32_t route, uint64_t conflictsAddress,
                                         uint32_t* conflictCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
                const nQVBRAL000::tUserBuffer buffer(
                    conflictsAddress,
                    static_cast<uint64_t>(*conflictCount) * qvark::kRouteReservationEntrySize);
                access.get()->reserveRoute(route, qvark::BRALUserBufferWrapper(buffer),
                                           *conflictCount, status);
             });
}

uint32_t QuelvarDevice::routing_calculateRoute(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t argument0, uint64_t seedsAddress,
                                               uint32_t seedCount, uint64_t terminalListAddress,
                                               uint32_t terminalListCount, uint32_t argument5,
                                               uint64_t possibilitiesAddress,
                                               uint32_t* possibilityCount,
                                               nQVBRALS100::tStatus& status)
{
   return gatedCall(
       eventDescriptor, kLevelBoard, status, 0,
       [&]() -> uint32_t
       {
          KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
          QV5917_ROUTING_SESSION_OR_RETURN(access, status, 0);
          // The counts size kernel arrays and a user buffer: bounded, multiplied in 64 bits.
          if (seedCount > kMaxRouteSeeds || terminalListCount > kMaxRouteTerminals ||
              *possibilityCount > kMaxRoutePossibilities)
          {
             QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
             return 0;
          }
          const uint64_t seedBytes =
              static_cast<uint64_t>(seedCount) * sizeof(qvark::RouteCalculationSeedBase);
          const uint64_t terminalBytes =
              static_cast<uint64_t>(terminalListCount) * sizeof(uint32_t);
          qvark::RouteCalculationSeedBase* const seeds =
              static_cast<qvark::RouteCalculationSeedBase*>(allocateZeroed(seedBytes, status));
          if (seeds != NULL)
          {
             nQVBRAL000::tUserBuffer(seedsAddress, seedBytes).read(0, seeds, seedBytes, status);
          }
          uint32_t* const terminals = static_cast<uint32_t*>(allocateZeroed(terminalBytes, status));
          if (terminals != NULL)
          {
             nQVBRAL000::tUserBuffer(terminalListAddress, terminalBytes)
                 .read(0, terminals, terminalBytes, status);
          }
          uint32_t route = 0;
          if (status.isNotFatal())
          {
             const nQVBRAL000::tUserBuffer possibilities(
                 possibilitiesAddress,
                 static_cast<uint64_t>(*possibilityCount) * qvark::kRoutePossibilitySize);
             route = access.get()->calculateRoute(
                 argument0, seeds, seedCount, terminals, terminalListCount, argument5,
                 qvark::BRALUserBufferWrapper(possibilities), *possibilityCount, status);
          }
          freeBlock(terminals);
          freeBlock(seeds);
          return route;
       });
}

#undef QV5917_ROUTING_SESSION_OR_RETURN

// ------------------------------------------------------------------ register maps

uint32_t QuelvarDevice::arm_get(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->get(eventDescriptor, nameAddress,
                                                                 nameSize, registerId, status);
                    });
}

uint64_t QuelvarDevice::arm_getEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                  uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                  uint64_t index, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->getEx(
                           eventDescriptor, nameAddress, nameSize, registerId, index, status);
                    });
}

void QuelvarDevice::arm_set(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                            uint32_t value, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->set(eventDescriptor, nameAddress, nameSize,
                                                   registerId, value, status);
             });
}

void QuelvarDevice::arm_setEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                              uint64_t index, uint64_t value, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->setEx(eventDescriptor, nameAddress, nameSize,
                                                     registerId, index, value, status);
             });
}

uint32_t QuelvarDevice::arm_read(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                 uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                 nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->read(eventDescriptor, nameAddress,
                                                                  nameSize, registerId, status);
                    });
}

uint64_t QuelvarDevice::arm_readEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                   uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                   uint64_t index, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->readEx(
                           eventDescriptor, nameAddress, nameSize, registerId, index, status);
                    });
}

void QuelvarDevice::arm_write(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                              uint32_t value, uint8_t force, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->write(eventDescriptor, nameAddress, nameSize,
                                                     registerId, value, force != 0, status);
             });
}

void QuelvarDevice::arm_writeEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                uint64_t index, uint64_t value, uint8_t force,
                                nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->writeEx(eventDescriptor, nameAddress, nameSize,
                                                       registerId, index, value, force != 0,
                                                       status);
             });
}

void QuelvarDevice::arm_flushRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                      uint8_t force, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegister(eventDescriptor, nameAddress, nameSize,
                                                             registerId, force != 0, status);
             });
}

void QuelvarDevice::arm_flushRegisterEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t nameAddress, uint64_t nameSize,
                                        uint32_t registerId, uint64_t index, uint8_t force,
                                        nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegisterEx(
                    eventDescriptor, nameAddress, nameSize, registerId, index, force != 0, status);
             });
}

void QuelvarDevice::arm_refreshRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t nameAddress, uint64_t nameSize,
                                        uint32_t registerId, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->refreshRegister(eventDescriptor, nameAddress,
                                                               nameSize, registerId, status);
             });
}

void QuelvarDevice::arm_refreshRegisterEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t nameAddress, uint64_t nameSize,
                                          uint32_t registerId, uint64_t index,
                                          nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->refreshRegisterEx(
                    eventDescriptor, nameAddress, nameSize, registerId, index, status);
             });
}

void QuelvarDevice::arm_getRegisterFormat(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t nameAddress, uint64_t nameSize,
                                          uint32_t registerId, uint32_t* fieldCount,
                                          uint64_t fieldTypesAddress, uint64_t fieldMasksAddress,
                                          nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->getRegisterFormat(
                    eventDescriptor, nameAddress, nameSize, registerId, *fieldCount,
                    fieldTypesAddress, fieldMasksAddress, status);
             });
}

void QuelvarDevice::arm_flushRegMap(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint64_t nameAddress, uint64_t nameSize, uint8_t force,
                                    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegMap(eventDescriptor, nameAddress, nameSize,
                                                           force != 0, status);
             });
}

uint64_t QuelvarDevice::arm_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       // A count takes no status: it answers under a caller's error too.
                       return helperPtr->getARMDispatcher()->getNumberOfRegistrations();
                    });
}

uint64_t QuelvarDevice::arm_getSizeOfRegistrationList(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&] { return helperPtr->getARMDispatcher()->getSizeOfRegistrationList(); });
}

void QuelvarDevice::arm_getRegistrationNames(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                helperPtr->getARMDispatcher()->getRegistrationNames(eventDescriptor, bufferAddress,
                                                                    status);
             });
}

void QuelvarDevice::arm_getRegistrationList(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                helperPtr->getARMDispatcher()->getRegistrationList(eventDescriptor, bufferAddress,
                                                                   status);
             });
}

// ------------------------------------------------------------------ device windows

uint64_t QuelvarDevice::deviceWindow_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    { return helperPtr->getDeviceWindowDispatcher()->getNumberOfRegistrations(); });
}

void QuelvarDevice::deviceWindow_getRegistrationNames(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->getRegistrationNames(eventDescriptor,
                                                                             bufferAddress, status);
             });
}

uint64_t QuelvarDevice::deviceWindow_getSizeInBytes(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getDeviceWindowDispatcher()->getSizeInBytes(
                           eventDescriptor, nameAddress, nameSize, status);
                    });
}

void QuelvarDevice::deviceWindow_refresh(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                         uint64_t byteCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->refresh(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, status);
             });
}

void QuelvarDevice::deviceWindow_flush(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                       uint64_t byteCount, uint8_t force,
                                       nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->flush(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, force != 0, status);
             });
}

void QuelvarDevice::deviceWindow_read(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                      uint64_t byteCount, uint64_t dataAddress,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->read(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, dataAddress, status);
             });
}

void QuelvarDevice::deviceWindow_get(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                     uint64_t byteCount, uint64_t dataAddress,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->get(eventDescriptor, nameAddress, nameSize,
                                                            offset, byteCount, dataAddress, status);
             });
}

void QuelvarDevice::deviceWindow_set(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint64_t dataAddress,
                                     uint64_t offset, uint64_t byteCount,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->set(eventDescriptor, nameAddress, nameSize,
                                                            dataAddress, offset, byteCount, status);
             });
}

void QuelvarDevice::deviceWindow_write(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize,
                                       uint64_t dataAddress, uint64_t offset, uint64_t byteCount,
                                       uint8_t force, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->write(eventDescriptor, nameAddress,
                                                              nameSize, dataAddress, offset,
                                                              byteCount, force != 0, status);
             });
}

// ------------------------------------------------------------------ storage maps

uint64_t QuelvarDevice::storageMap_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    { return helperPtr->getStorageMapDispatcher()->getNumberOfRegistrations(); });
}

void QuelvarDevice::storageMap_getRegistrationNames(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getStorageMapDispatcher()->getRegistrationNames(eventDescriptor,
                                                                           bufferAddress, status);
             });
}

void QuelvarDevice::storageMap_refresh(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize,
                                       nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                helperPtr->getStorageMapDispatcher()->refresh(eventDescriptor, nameAddress,
                                                              nameSize, status);
             });
}

void QuelvarDevice::storageMap_flush(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint8_t force,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getStorageMapDispatcher()->flush(eventDescriptor, nameAddress, nameSize,
                                                            force != 0, status);
             });
}

bool QuelvarDevice::storageMap_isChecksumValid(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t nameAddress, uint64_t nameSize,
                                               nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, false,
                    [&]
                    {
                       return helperPtr->getStorageMapDispatcher()->isChecksumValid(
                           eventDescriptor, nameAddress, nameSize, status);
                    });
}

uint64_t QuelvarDevice::storageMap_getElementSize(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getStorageMapDispatcher()->getElementSize(
                           eventDescriptor, nameAddress, nameSize, fieldId, status);
                    });
}

uint64_t QuelvarDevice::storageMap_getElementCount(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getStorageMapDispatcher()->getElementCount(
                           eventDescriptor, nameAddress, nameSize, fieldId, status);
                    });
}

void QuelvarDevice::storageMap_setRaw(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t fieldId,
                                      uint64_t firstElement, uint64_t elementCount,
                                      uint64_t dataAddress, uint64_t elementSize,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getStorageMapDispatcher()->setRaw(eventDescriptor, nameAddress, nameSize,
                                                             fieldId, firstElement, elementCount,
                                                             dataAddress, elementSize, status);
             });
}

void QuelvarDevice::storageMap_getRaw(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t fieldId,
                                      uint64_t firstElement, uint64_t elementCount,
                                      uint64_t dataAddress, uint64_t elementSize,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getStorageMapDispatcher()->getRaw(eventDescriptor, nameAddress, nameSize,
                                                             fieldId, firstElement, elementCount,
                                                             dataAddress, elementSize, status);
             });
}

// ------------------------------------------------------------------ DMA

uint64_t QuelvarDevice::wexelTools_getTransferCount(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelDMA, status, 0,
                    [&]
                    {
                       hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                       return dispatcher == NULL ? 0
                                                 : dispatcher->getTransferCount(dmaChannel, status);
                    });
}

void QuelvarDevice::wexelTools_writeStreamAdditiveTransferCount(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t count,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->writeStreamAdditiveTransferCount(dmaChannel, count, status);
                }
             });
}

void QuelvarDevice::wexelTools_clearTransfers(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                              uint32_t dmaChannel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->clearTransfers(
                       dmaChannel, *sessionOf(eventDescriptor)->getCleanupOperationComposite(),
                       status);
                }
             });
}

void QuelvarDevice::wexelTools_stopDMA(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint32_t dmaChannel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->stopDMA(dmaChannel,
                                       *sessionOf(eventDescriptor)->getCleanupOperationComposite(),
                                       status);
                }
             });
}

void QuelvarDevice::wexelTools_startDMA(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint32_t dmaChannel, uint8_t flag,
                                        nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->startDMA(dmaChannel, flag != 0,
                                        *sessionOf(eventDescriptor)->getCleanupOperationComposite(),
                                        status);
                }
             });
}

void QuelvarDevice::wexelTools_addTransferFromDevice(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->addTransfer(
                       eventDescriptor, dmaChannel, transferKind, dataAddress, byteCount, 1, 1,
                       *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
                }
             });
}

void QuelvarDevice::wexelTools_addTransferToDevice(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, uint32_t repeat, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dispatcher->addTransfer(
                       eventDescriptor, dmaChannel, transferKind, dataAddress, byteCount, 0, repeat,
                       *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
                }
             });
}

void QuelvarDevice::wexelTools_clearApplicationFIFO(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
                if (dispatcher != NULL)
                {
                   dravk::CleanupOperationComposite& cleanup =
                       *sessionOf(eventDescriptor)->getCleanupOperationComposite();
                   dispatcher->resetApplicationFifo(dmaChannel, cleanup, status);
                   dispatcher->startStreamCredits(dmaChannel, cleanup, status);
                }
             });
}

void QuelvarDevice::wexelTools_waitUntilBytesTransferred(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    uint64_t referenceCount, uint32_t byteCount, uint32_t timeout, uint8_t* timedOut,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                checkDMAChannel(eventDescriptor, dmaChannel, status);
                helperPtr->waitUntilBytesTransferred(dmaChannel, referenceCount, byteCount, timeout,
                                                     timedOut, status);
             });
}

void QuelvarDevice::wexelTools_cancelWaitUntilBytesTransferred(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelDMA, status,
             [&]
             {
                checkDMAChannel(eventDescriptor, dmaChannel, status);
                if (status.isNotFatal())
                {
                   helperPtr->cancelWaitUntilBytesTransferred(dmaChannel);
                }
             });
}

}  // namespace qv5917_driver
