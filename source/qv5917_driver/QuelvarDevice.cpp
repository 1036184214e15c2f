// The board device: construction, the hooks of the device template and the board
// properties. The operations of the call interfaces live in QuelvarDevice<Group>.cpp.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <qvbral/protons/firmwareCapability/tQVCapabilityPCIAccessor.h>
#include <qvbral/protons/memory/memory.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/safeCast.h>

namespace qv5917_driver
{

using namespace deviceoperations;

namespace
{

const char* const kManufacturerName = "Vellacor";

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

}  // namespace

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
      helperPtr(NULL),
      liveSessionLock(),
      liveSessions(0)
{
   liveSessionLock.create(status);
   appendDeviceInterface(&mainInterface, status);
   appendDeviceInterface(&coolingInterface, status);
}

// The device is always stopped, which deletes the helper, before it is deleted.
QuelvarDevice::~QuelvarDevice() { liveSessionLock.destroy(); }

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
   // Counts the helper narrows to 32 bits: one that does not fit fails the set-up here.
   yelt::safeCast<uint32_t>(block.customSubroutineDataWordCount, status);
   yelt::safeCast<uint32_t>(block.customSubroutineCount, status);
   // Sizes that the set-up tasks copy in from user memory: refused before anything is built.
   if (block.errorsToDisableCount != 0 && block.errorsToDisable == 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   if (block.customNonIsolatedFpgaImageSize > kMaxCustomImageSize ||
       block.customIsolatedFpgaImageSize > kMaxCustomImageSize ||
       block.customSubroutineDataWordCount > kMaxCustomImageSize / sizeof(uint64_t) ||
       block.customSubroutineCount > kMaxCustomImageSize / sizeof(uint32_t))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   QuelvarHelper* helper =
       new (status, true) QuelvarHelper(this, eventDescriptor, block, &coolingModeState, tracker);
   if (helper != NULL && !helper->hasCleanupList())
   {
      // Without its cleanup list no session could hang in: every open would be refused and
      // the board could not even be reset. The tracker keeps the error; a later reset builds
      // a new helper.
      delete helper;
      helper = NULL;
   }
   // Kept whatever the tracker says: a helper that stopped early serves the lower levels.
   helperPtr = helper;
}

void QuelvarDevice::onPostStart()
{
   if (helperPtr != NULL && getCurrentSetupLevel() >= Level::kRoutingObjects)
   {
      RoutingService* const routing = helperPtr->service<RoutingService>();
      if (routing != NULL)
      {
         routing->setRoutingResources();
      }
   }
}

void QuelvarDevice::onResumeIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor)
{
   if (helperPtr != NULL && getCurrentSetupLevel() >= Level::kDmaObjects)
   {
      DMAObjects* const dma = helperPtr->service<DMAObjects>();
      if (dma != NULL)
      {
         dma->openWaits();
      }
   }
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
      DMAObjects* const dma = helperPtr->service<DMAObjects>();
      if (level >= Level::kDmaObjects && dma != NULL)
      {
         dma->notifyAllWaiters();
      }
      RoutingService* const routing = helperPtr->service<RoutingService>();
      if (level >= Level::kRoutingObjects && routing != NULL)
      {
         routing->clearRoutingResources();
      }
   }
   return false;
}

nQVBRAL000::tSession* QuelvarDevice::onCreateSession(
    const nQVBRAL000::tEventDescriptor& eventDescriptor,
    nQVBRAL000::tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   qvark::RoutingResourcesManagerInterface* routingManager = NULL;
   if (helperPtr != NULL && getCurrentSetupLevel() >= Level::kRoutingObjects)
   {
      RoutingService* const routing = helperPtr->service<RoutingService>();
      routingManager = routing != NULL ? routing->getRoutingResourcesManager() : NULL;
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
   nQVBRAL000::tMutexGuard guard(liveSessionLock);
   ++liveSessions;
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
   // Nothing a session did outlives it. A stream that a raw register write started behind the
   // driver's back stops at every close, before the session's cleanup frees lists it may walk;
   // the driver's own streams stop in their sessions' cleanup, and once the last session has
   // been cleaned up no stream runs at all.
   if (helperPtr != NULL)
   {
      helperPtr->stopUnknownStreams();
   }
   if (helperPtr != NULL)
   {
      // A session opened before a reset is not in the new helper's list: that removal fails
      // harmlessly.
      nQVBRALS100::tStatus removeStatus;
      helperPtr->getCleanupOperationComposite().remove(
          kernelSession->getCleanupOperationComposite(), removeStatus);
   }
   delete kernelSession;
   nQVBRAL000::tMutexGuard guard(liveSessionLock);
   QVSDBG_ASSERT(liveSessions > 0);
   --liveSessions;
   if (liveSessions == 0 && helperPtr != NULL)
   {
      helperPtr->stopAllStreams();
   }
}

void QuelvarDevice::onRegisterProperties(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   uint32_t serialNumber = 0;
   const char* modelName = NULL;
   if (helperPtr != NULL)
   {
      const Level::type level = getCurrentSetupLevel();
      if (level >= Level::kTimingChipObjects)
      {
         nQVBRALS100::tLocalStatus serialStatus(status);
         serialNumber =
             serve<BoardInformationService>(serialStatus, [&](BoardInformationService& information)
                                            { return information.getSerialNumber(serialStatus); });
      }
      if (level >= Level::kCapabilities)
      {
         const tavik_caps::Caps* const caps = helperPtr->service<const tavik_caps::Caps>();
         QVSDBG_ASSERT_MSG(caps, " Failed - capsTask.capsPtr was not created successfully!");
         modelName = caps->modelName;
      }
   }

   formatHex(serialNumber, serialNumberText);
   serialNumberProperty = {"serialNumber", nQVBRAL000::kPropertyTypeText, NULL,
                           reinterpret_cast<uint64_t>(serialNumberText), 0};
   modelNameProperty = {"modelName", nQVBRAL000::kPropertyTypeText, NULL,
                        reinterpret_cast<uint64_t>(modelName), 0};
   manufacturerNameProperty = {"manufacturerName", nQVBRAL000::kPropertyTypeText, NULL,
                               reinterpret_cast<uint64_t>(kManufacturerName), 0};
   {
      nQVBRALS100::tLocalStatus textStatus(status);
      appendDeviceProperty(&serialNumberProperty, textStatus);
      appendDeviceProperty(&modelNameProperty, textStatus);
      appendDeviceProperty(&manufacturerNameProperty, textStatus);
   }

   // The geographic address has its own status: a board whose address cannot be read does
   // not publish it, and its error still reaches the caller.
   nQVBRALS100::tLocalStatus addressStatus(status);
   const uint32_t address = readPXIGeographicAddress(addressStatus);
   pxiGeographicAddressProperty = {"pxiGeographicAddress", nQVBRAL000::kPropertyTypeUInt32, NULL,
                                   address, 0};
   appendDeviceProperty(&pxiGeographicAddressProperty, addressStatus);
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

// ------------------------------------------------------------------ kernel blocks

void* QuelvarDevice::allocateZeroed(uint64_t bytes, nQVBRALS100::tStatus& status)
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

void QuelvarDevice::freeBlock(void* block)
{
   if (block != NULL)
   {
      nQVOXM100_free(block);
   }
}

}  // namespace qv5917_driver
