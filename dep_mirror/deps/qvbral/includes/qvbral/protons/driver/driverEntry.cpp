// The driver's exported entry, unload, add-device and the device factory.

#include <qvbral/protons/driver/driverEntry.h>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/protons/driver/callbacks.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

using nQVBRAL000::tDevice;
using nQVBRAL000::tEventDescriptor;
using nQVBRAL000::tPCIDeviceDescription;

namespace
{

// All four fields have to match one table entry; there is no wildcard. A board with an accepted
// vendor and device but another subsystem pair is refused, and the add then fails.
bool isAcceptedTuple(const tPCIDeviceDescription& description)
{
   for (uint32_t i = 0; i < nQVBRAL200_kAcceptedPCIIDCount; ++i)
   {
      const nQVBRAL200_tPCIIDTuple& tuple = nQVBRAL200_acceptedPCIIDs[i];
      if (tuple.vendorID == description.vendorID && tuple.deviceID == description.deviceID &&
          tuple.subsystemVendorID == description.subsystemVendorID &&
          tuple.subsystemID == description.subsystemID)
      {
         return true;
      }
   }
   return false;
}

// Fills the description from the kernel layer's PCI record (everything but the device).
void describe(const nQVOXM_tPCIDevice& pciDevice, void* deviceCookie,
              tPCIDeviceDescription& description)
{
   // The zeroing is needed, not just tidy: numIOWindows and numMemoryWindows are used below as
   // append indices, and the interrupt fields keep their zeros when the function has no interrupt.
   nQVOXM240_memSet(&description, 0, sizeof(description));
   description.busType = nQVBRAL200_kBusTypePCI;
   description.vendorID = pciDevice.vendorID;
   description.deviceID = pciDevice.deviceID;
   description.subsystemVendorID = pciDevice.subsystemVendorID;
   description.subsystemID = pciDevice.subsystemID;
   description.revision = static_cast<uint8_t>(pciDevice.revision);
   description.busNumber = static_cast<uint8_t>(pciDevice.bus);
   description.deviceNumber = static_cast<uint8_t>(pciDevice.device);
   description.functionNumber = static_cast<uint8_t>(pciDevice.function);
   description.numaNode = nQVOXM1_getDeviceNUMANode(&pciDevice);
   // The raw list keeps the resource's own index, while the two window lists are packed. With
   // memory, IO and memory in resources 0, 1 and 2, the result is memoryWindows[0] and [1] and
   // ioWindows[0]. A resource with neither flag appears only in the raw list.
   for (uint32_t i = 0; i < nQVBRAL000::kPCIMaxResources; ++i)
   {
      const nQVOXM_tPCIResource& resource = pciDevice.resources[i];
      description.rawResources[i].start = static_cast<uint32_t>(resource.start);
      description.rawResources[i].size = static_cast<uint32_t>(resource.size);
      // A resource with both bits counts only as IO.
      if ((resource.flags & nQVOXM_kPCIResourceIO) != 0)
      {
         nQVBRAL000::tPCIWindow& window = description.ioWindows[description.numIOWindows++];
         window.base = resource.start;
         window.size = resource.size;
      }
      else if ((resource.flags & nQVOXM_kPCIResourceMemory) != 0)
      {
         nQVBRAL000::tPCIWindow& window = description.memoryWindows[description.numMemoryWindows++];
         window.base = resource.start;
         window.size = resource.size;
      }
   }
   // This records the line interrupt as a starting point. The add-device callback overwrites both
   // fields when it obtains a message-signalled interrupt.
   if (pciDevice.hasInterrupt != 0)
   {
      description.interruptLine = pciDevice.interruptNumber;
      description.interruptKind = nQVBRAL000::kPCIInterruptKindLegacy;
   }
   description.kernelPCIHandle = pciDevice.handle;
   description.deviceName = nQVBRAL200_kDriverName;
   description.kernelDeviceHandle = deviceCookie;
}

// The consistency check of an offered function that matches neither tuple: reported like an
// assertion, and kStatusUnexpectedValue should the halt hook return.
void reportUnknownDevice(nQVBRALS100::tStatus& status)
{
   const qvsdbg_LineInfo lineInfo = {__FILE__, __LINE__, "\n"};
   qvsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", QVSDBG_COMPONENT_NAME, lineInfo.file, lineInfo.line);
   qvsdbg_printf("Got a device we don't recognize. Should never happened.\n");
   qvsdbg_config.haltHook(&lineInfo, "ASSERT");
   QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
}

}  // namespace

// Constant initialization gives the pointer its null before any run-time constructor runs, so
// initializeCPPRunTime cannot reset it later.
constinit nQVOXM_tDriver* nQVBRAL200_driverRecord = NULL;

// The C++ run time comes up first because the callbacks rely on the driver's globals. The record
// is then filled completely before it is registered.
int32_t nQVBRAL200_driverEntry(nQVOXM_tDriver* driver)
{
   initializeCPPRunTime();
   if (nQVBRAL200_staticConstructionFailed)
   {
      // A global could not be built whole: nothing of the driver is registered, and what was
      // built is destroyed again.
      finalizeCPPRunTime();
      return nQVBRAL200_translateStatusToOXM(nQVBRALS100::kStatusMemoryFull);
   }
   driver->name = nQVBRAL200_kDriverName;
   driver->open = &nQVBRAL200_openCallback;
   driver->close = &nQVBRAL200_closeCallback;
   driver->read = &nQVBRAL200_readCallback;
   driver->write = &nQVBRAL200_writeCallback;
   driver->ioctl = &nQVBRAL200_ioctlCallback;
   driver->unload = &nQVBRAL200_unloadCallback;
   driver->addDevice = &nQVBRAL200_addDeviceCallback;
   driver->removeDevice = &nQVBRAL200_removeDeviceCallback;
   driver->mmap = &nQVBRAL200_mmapCallback;
   driver->munmap = &nQVBRAL200_munmapCallback;
   driver->deleteDevice = &nQVBRAL200_deleteDeviceCallback;
   driver->suspendDevice = &nQVBRAL200_suspendDeviceCallback;
   driver->resumeDevice = &nQVBRAL200_resumeDeviceCallback;
   // The add-device callback hands this global to registerDeviceInterfaces, so it is set before
   // the registration call in case a board is offered from within that call.
   nQVBRAL200_driverRecord = driver;
   const int32_t result = nQVOXM200_registerDriver(driver);
   // Only a negative result is a failure. Zero and positive results go back to the caller
   // unchanged, with the run time left up.
   if (result < 0)
   {
      finalizeCPPRunTime();
   }
   return result;
}

// Undoes the entry in reverse: the record is unregistered while the globals still exist, and they
// are destroyed last.
void nQVBRAL200_unloadCallback(nQVOXM_tDriver* driver)
{
   nQVOXM200_unregisterDriver(driver);
   nQVBRAL200_driverRecord = NULL;
   finalizeCPPRunTime();
}

// Each step runs only while the status is not fatal, so the first failure falls through to the
// cleanup at the end. If the interfaces cannot be registered, for example, no property is
// registered and user space is told nothing.
int32_t nQVBRAL200_addDeviceCallback(nQVOXM_tPCIDevice* pciDevice, const void*, void** deviceSlot)
{
   nQVBRALS100::tStatus status;
   tPCIDeviceDescription description;
   // The slot works in both directions. On entry it holds the kernel layer's cookie, which has to
   // be read here, before the slot is overwritten with the device object.
   describe(*pciDevice, *deviceSlot, description);

   tDevice* device = NULL;
   if (isAcceptedTuple(description))
   {
      // Zero means the request was granted. The interrupt number is then read from the record
      // again, replacing the line number that describe() stored. On a refusal the legacy
      // description simply stays.
      if (nQVOXM230_pciRequestMSI(pciDevice, 1) == 0)
      {
         description.interruptLine = pciDevice->interruptNumber;
         description.msiInUse = 1;
         description.interruptKind = nQVBRAL000::kPCIInterruptKindMSI;
      }
      device = nQVBRAL200_createDevice(description, status);
   }
   else
   {
      reportUnknownDevice(status);
   }

   if (status.isNotFatal())
   {
      *deviceSlot = device;
      // From kPnPStateNotStarted this is a single step: start() runs and the device becomes ready.
      device->commonChangePnPState(tEventDescriptor(), tDevice::kPnPStateReady,
                                   tDevice::kSuspendReasonAdd, false, status);
   }
   if (status.isNotFatal())
   {
      // Has to precede registerInterfaceProperties, which uses the kernel handles stored by this
      // call.
      device->registerDeviceInterfaces(nQVBRAL200_driverRecord, status);
   }
   if (status.isNotFatal())
   {
      // Fills the records and the list that registerPCIProperties walks next. The three
      // registrations need no check between them, as each returns at once on a fatal status.
      device->buildProperties();
      device->registerPCIProperties(status);
      device->registerDeviceProperties(status);
      device->registerInterfaceProperties(status);
   }
   if (status.isNotFatal())
   {
      // Comes last, so that the properties are already registered when user space hears of the
      // interfaces.
      device->notifyUserspaceOfInterfaces();
   }

   if (status.isFatal())
   {
      // The factory destroys the device itself and returns null when it fails, so a device found
      // here failed in a later step.
      if (device != NULL)
      {
         // The destructor gives back neither interfaces nor properties, so removeDevice has to run
         // before the delete. It also copes with partial registration, since null handles are
         // skipped.
         device->removeDevice();
         delete device;
      }
      *deviceSlot = NULL;
   }
   return nQVBRAL200_translateStatusToOXM(status.getCode());
}

const char* const* nQVBRAL200_getVersionStrings(void)
{
   return nQVBRAL200_versionStrings;
}

tDevice* nQVBRAL200_createDevice(const tPCIDeviceDescription& description,
                                 nQVBRALS100::tStatus& status)
{
   tDevice* device = nQVBRAL200_constructBoardDevice(description, status);
   if (device == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return NULL;
   }
   // The constructor may have set an error on an object that was still returned. Initialization is
   // then skipped and the object is deleted below.
   if (status.isNotFatal())
   {
      device->completeInitialization(tEventDescriptor(), status);
   }
   if (status.isFatal())
   {
      delete device;
      return NULL;
   }
   return device;
}
