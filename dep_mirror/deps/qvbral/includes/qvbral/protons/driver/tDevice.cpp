// The kernel-layer device: registration of interfaces and properties, removal.

#include <qvbral/protons/driver/tDevice.h>

#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSecondaryInterruptHandler.h>
#include <qvoxm/dpc.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

// What registration hands to the kernel layer for one property.
void propertyValue(const tProperty& property, const void** value, uint32_t* size)
{
   // The outputs point at the property record or at the data it refers to; nothing is copied here.
   switch (property.type)
   {
      case kPropertyTypeInt32:
      case kPropertyTypeUInt32:
         *value = &property.value;
         *size = 4;
         break;
      // The size includes the terminator: "abc" gives 4, and a null text is replaced by an empty
      // one of size 1.
      case kPropertyTypeText:
      {
         const char* text = reinterpret_cast<const char*>(property.value);
         if (text == NULL)
         {
            text = "";
         }
         uint32_t length = 0;
         while (text[length] != '\0')
         {
            ++length;
         }
         *value = text;
         *size = length + 1;
         break;
      }
      case kPropertyTypeInt64:
      case kPropertyTypeUInt64:
         *value = &property.value;
         *size = 8;
         break;
      // This type uses both fields: value holds the length and valueExtra the address.
      case kPropertyTypeSizedBuffer:
      {
         const int32_t bufferSize = static_cast<int32_t>(property.value);
         QVSDBG_ASSERT(bufferSize >= 0);
         *value = reinterpret_cast<const void*>(property.valueExtra);
         *size = static_cast<uint32_t>(bufferSize);
         break;
      }
      // The outputs are not written here, so they keep the null and 0 that registerPropertyList
      // put in them.
      default:
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(false)",
                                    "property %s has the unknown type %lu\n",
                                    property.name != NULL ? property.name : "(null)",
                                    static_cast<unsigned long>(property.type));
   }
}

}  // namespace

tDevice::tDevice(void** contextField, nQVBRALS100::tStatus& status)
    : tDeviceCore(status), _contextField(contextField)
{
}

// Unregisters nothing. The owner calls removeDevice before deleting a registered device, while the
// virtual getters still reach the derived class's lists.
tDevice::~tDevice() {}

// ---------------------------------------------------------------- properties

void tDevice::registerPropertyList(tPropertyScope scope, void* kernelHandle, tProperty** properties,
                                   nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || properties == NULL)
   {
      return;
   }
   for (tProperty** entry = properties; *entry != NULL; ++entry)
   {
      tProperty& property = **entry;
      const void* value = NULL;
      uint32_t size = 0;
      propertyValue(property, &value, &size);
      property.handle = nQVOXM200_registerProperty(static_cast<uint32_t>(scope), kernelHandle,
                                                   property.name, value, size);
      if (property.handle == NULL)
      {
         // Rolls back the whole list, not only the part before the refusal. If the second of three
         // is refused, the first handle is returned, the second is null, and the third is skipped
         // provided it was null beforehand.
         unregisterPropertyList(properties);
         QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
         return;
      }
   }
}

void tDevice::unregisterPropertyList(tProperty** properties)
{
   if (properties == NULL)
   {
      return;
   }
   for (tProperty** entry = properties; *entry != NULL; ++entry)
   {
      // A handle is given back once: cleared here, and never-registered (null) ones skipped.
      if ((*entry)->handle != NULL)
      {
         nQVOXM200_unregisterProperty((*entry)->handle);
         (*entry)->handle = NULL;
      }
   }
}

// PCI and device properties are registered under the same kernel handle; the scope is what tells
// them apart.
void tDevice::registerPCIProperties(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   registerPropertyList(kPropertyScopePCI, getKernelDeviceHandle(), getProperties(), status);
}

void tDevice::registerDeviceProperties(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   registerPropertyList(kPropertyScopeDevice, getKernelDeviceHandle(), getDeviceProperties(),
                        status);
}

// Needs registerDeviceInterfaces to have succeeded, since each list is registered under its
// interface's kernel handle.
void tDevice::registerInterfaceProperties(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tDeviceInterface** interfaces = getDeviceInterfaces();
   if (interfaces == NULL)
   {
      return;
   }
   // Stops at the first interface whose list is refused. The lists of earlier interfaces stay
   // registered until unregisterInterfaceProperties gives them back, as removeDevice does.
   for (tDeviceInterface** entry = interfaces; *entry != NULL && status.isNotFatal(); ++entry)
   {
      registerPropertyList(kPropertyScopeInterface, (*entry)->getKernelHandle(),
                           (*entry)->getProperties(), status);
   }
}

void tDevice::unregisterPCIProperties()
{
   unregisterPropertyList(getProperties());
}

void tDevice::unregisterDeviceProperties()
{
   unregisterPropertyList(getDeviceProperties());
}

// Can follow a registration that stopped halfway, because unregisterPropertyList skips the handles
// that are null.
void tDevice::unregisterInterfaceProperties()
{
   tDeviceInterface** interfaces = getDeviceInterfaces();
   if (interfaces == NULL)
   {
      return;
   }
   for (tDeviceInterface** entry = interfaces; *entry != NULL; ++entry)
   {
      unregisterPropertyList((*entry)->getProperties());
   }
}

// ---------------------------------------------------------------- interfaces

void tDevice::registerDeviceInterfaces(nQVOXM_tDriver* driverRecord, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tDeviceInterface** interfaces = getDeviceInterfaces();
   if (interfaces == NULL)
   {
      return;
   }
   for (uint32_t index = 0; interfaces[index] != NULL; ++index)
   {
      tDeviceInterface* deviceInterface = interfaces[index];
      // The list position is passed as the interface's index, and the interface object itself as
      // the last argument, so the order of getDeviceInterfaces() matters.
      nQVOXM_tInterfaceHandle handle =
          nQVOXM240_registerDeviceInterface(driverRecord, getKernelDeviceHandle(),
                                            deviceInterface->getName(), index, deviceInterface);
      // Stored before the check, so a refused interface holds null and a later
      // unregisterDeviceInterfaces passes over it.
      deviceInterface->setKernelHandle(handle);
      if (handle == NULL)
      {
         // Give back those registered so far, the last first.
         for (uint32_t undo = index; undo > 0; --undo)
         {
            tDeviceInterface* registered = interfaces[undo - 1];
            if (registered->getKernelHandle() != NULL)
            {
               nQVOXM200_unregisterDeviceInterface(registered->getKernelHandle());
               registered->setKernelHandle(NULL);
            }
         }
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         return;
      }
   }
}

void tDevice::unregisterDeviceInterfaces()
{
   tDeviceInterface** interfaces = getDeviceInterfaces();
   if (interfaces == NULL)
   {
      return;
   }
   // The list has no stored length, so it is counted first in order to be walked from its end.
   uint32_t count = 0;
   while (interfaces[count] != NULL)
   {
      ++count;
   }
   // The index runs one above the element used. It can therefore stop at 0 without the unsigned
   // value wrapping, and an empty list does nothing.
   for (uint32_t index = count; index > 0; --index)
   {
      tDeviceInterface* deviceInterface = interfaces[index - 1];
      if (deviceInterface->getKernelHandle() != NULL)
      {
         nQVOXM200_unregisterDeviceInterface(deviceInterface->getKernelHandle());
         deviceInterface->setKernelHandle(NULL);
      }
   }
}

// Call it only after a successful registerDeviceInterfaces: the handles are passed on without a
// null check.
void tDevice::notifyUserspaceOfInterfaces()
{
   tDeviceInterface** interfaces = getDeviceInterfaces();
   if (interfaces == NULL)
   {
      return;
   }
   for (tDeviceInterface** entry = interfaces; *entry != NULL; ++entry)
   {
      nQVOXM240_notifyUserspaceAddEvent((*entry)->getKernelHandle());
   }
}

// ---------------------------------------------------------------- secondary interrupts

void tDevice::scheduleSecondaryInterrupt(tSecondaryInterruptHandler* secondary)
{
   QVSDBG_ASSERT(secondary != NULL);
   // The handler is both the owner of the DPC and its argument, so it has to outlive any run that
   // is still scheduled.
   nQVOXM100_scheduleDPC(secondary->getDPC(), secondary);
}

// ---------------------------------------------------------------- removal

void tDevice::removeDevice()
{
   // Makes a second removal harmless: once the device is not present, everything below has already
   // been done.
   if (getPnPState() == kPnPStateNotPresent)
   {
      return;
   }
   // Properties go first, while the interface handles they were registered under are still valid.
   unregisterInterfaceProperties();
   unregisterDeviceProperties();
   unregisterPCIProperties();
   nQVBRALS100::tStatus status;
   // From the ready state this passes through IO suspended, where the IO drains and stop() runs,
   // then not started, then not present. The status is local because removal reports no result to
   // its caller.
   commonChangePnPState(tEventDescriptor(), kPnPStateNotPresent, kSuspendReasonRemove, false,
                        status);
   // Follows the state walk, so the interfaces stay registered until IO has been stopped and
   // drained.
   unregisterDeviceInterfaces();
}

}  // namespace nQVBRAL000
