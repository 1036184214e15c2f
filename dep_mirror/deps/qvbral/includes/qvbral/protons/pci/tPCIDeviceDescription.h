// Description of one PCI function, as the add-device callback builds it from the kernel
// layer's PCI record. The PCI device keeps a private copy; the kernel-layer device keeps a
// pointer to the copy's context field, and the field right after it (the kernel device
// handle) is the handle under which interfaces and properties are registered.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvoxm/pci.h>

// Bus type of a PCI description; every configuration-space operation asserts it.
constexpr uint32_t nQVBRAL200_kBusTypePCI = 1;

namespace nQVBRAL000
{

// One IO or memory window: port or physical base address and size in bytes.
struct tPCIWindow
{
   uint64_t base;
   uint64_t size;
};

// Low words of one of the kernel layer's six raw resources.
struct tPCIRawResource
{
   uint32_t start;
   uint32_t size;
};

enum
{
   kPCIMaxWindows = 6,
   kPCIMaxResources = 6,
};

// Interrupt kinds of the description.
enum
{
   kPCIInterruptKindMSI = 0,     // no line, or an MSI vector
   kPCIInterruptKindLegacy = 6,  // a legacy interrupt line
};

struct tPCIDeviceDescription
{
   uint32_t busType;                   // nQVBRAL200_kBusTypePCI
   void* context;                      // the device object, in the device's own copy
   void* kernelDeviceHandle;           // the kernel layer's device cookie (context slot at add)
   nQVOXM_tPCIHandle kernelPCIHandle;  // the kernel layer's handle of the PCI function
   const char* deviceName;             // "qv5917_driver", handed to the interrupt reservation
   nQVOXM_tInterruptRecord interruptRecord;  // routine and context (the device object)
   uint32_t interruptLine;
   uint16_t interruptKind;  // kPCIInterruptKindLegacy or kPCIInterruptKindMSI
   uint8_t numIOWindows;
   tPCIWindow ioWindows[kPCIMaxWindows];
   uint8_t numMemoryWindows;
   tPCIWindow memoryWindows[kPCIMaxWindows];
   uint16_t vendorID;
   uint16_t deviceID;
   uint16_t subsystemVendorID;
   uint16_t subsystemID;
   uint8_t revision;
   uint8_t busNumber;
   uint8_t deviceNumber;
   uint8_t functionNumber;
   uint32_t msiInUse;  // 1 when the interrupt is an MSI vector
   tPCIRawResource rawResources[kPCIMaxResources];
   uint8_t maxLinkSpeed;  // PCI Express link fields, 0 until completeInitialization
   uint8_t currentLinkSpeed;
   uint8_t maxLinkWidth;
   uint8_t negotiatedLinkWidth;
   int32_t numaNode;
};

static_assert(offsetof(tPCIDeviceDescription, kernelDeviceHandle) ==
                  offsetof(tPCIDeviceDescription, context) + sizeof(void*),
              "the kernel device handle follows the context field");

}  // namespace nQVBRAL000
