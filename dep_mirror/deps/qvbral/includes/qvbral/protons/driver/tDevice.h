// The kernel-layer device: the device core plus what the kernel-layer callbacks need, the
// registration of the device's interfaces and properties, and secondary-interrupt
// scheduling.
//
// It keeps a pointer to the context field of the device's copy of the PCI description; the
// field after it is the kernel device handle under which interfaces and properties are
// registered. tPCIDevice passes &its description copy's context field to the constructor.
//
// Slots 21 (completeInitialization), 22 (reservedOperation), 28 (buildProperties) and
// 29 (getProperties) stay pure here; tPCIDevice fills them.
#pragma once

#include <stdint.h>

#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/protons/driver/tProperty.h>
#include <qvoxm/driver.h>

namespace nQVBRAL000
{

class tSecondaryInterruptHandler;

class tDevice : public tDeviceCore
{
public:
   tDevice(void** contextField, nQVBRALS100::tStatus& status);
   virtual ~tDevice();

   // Slot 28: fills the PCI property records and their list.
   virtual void buildProperties() = 0;
   // Slot 29: the null-terminated PCI property list.
   virtual tProperty** getProperties() = 0;

   // The context field of the description copy (holds the device object).
   void** getContextField() const { return _contextField; }
   // The kernel layer's device cookie, the field right after the context field.
   void* getKernelDeviceHandle() const { return _contextField != NULL ? _contextField[1] : NULL; }

   // ---- property registration (scope 1: PCI, 0: device, 2: each interface) ----
   void registerPCIProperties(nQVBRALS100::tStatus& status);
   void registerDeviceProperties(nQVBRALS100::tStatus& status);
   void registerInterfaceProperties(nQVBRALS100::tStatus& status);
   void unregisterPCIProperties();
   void unregisterDeviceProperties();
   void unregisterInterfaceProperties();

   // ---- device interfaces ----
   // Registers every interface of getDeviceInterfaces() in list order, with the driver record
   // and the kernel device handle; on a refusal unregisters those registered so far (last
   // first) and sets kStatusMemoryFull.
   void registerDeviceInterfaces(nQVOXM_tDriver* driverRecord, nQVBRALS100::tStatus& status);
   // Unregisters every registered interface, last first. A handle is given back once: it is
   // cleared when unregistered, and null handles are skipped.
   void unregisterDeviceInterfaces();
   // Tells user space about every registered interface, in list order.
   void notifyUserspaceOfInterfaces();

   // Removal: unless already NotPresent, unregisters the interface, device and PCI
   // properties, walks to kPnPStateNotPresent (reason 1, not vetoable) and unregisters the
   // interfaces.
   void removeDevice();

   // Schedules the handler's DPC with the handler as its argument. Interrupt context.
   void scheduleSecondaryInterrupt(tSecondaryInterruptHandler* secondary);

   // Registers a null-terminated property list under a handle. Nothing when the status is fatal or
   // the list null; on a refusal unregisters the whole list and sets kStatusUnexpectedValue.
   static void registerPropertyList(tPropertyScope scope, void* kernelHandle,
                                    tProperty** properties, nQVBRALS100::tStatus& status);
   // Gives back every registered handle of the list and clears it.
   static void unregisterPropertyList(tProperty** properties);

private:
   void** _contextField;
};

}  // namespace nQVBRAL000
