// The driver's exported entry, unload, add-device and the device factory.
//
// The generated entry unit (objects/codegen/qv5917_driver/qvbralcodegen/
// qv5917_driver_linuxEntry.cpp, from source/qv5917_driver/qv5917_driver_entry.json) defines
// the PCI ID table, the accepted ID tuples, the version-information table and the
// static-constructor table declared here and in cppRuntime.h.
//
// The board device is supplied by the build: the program that links the driver defines
// nQVBRAL200_constructBoardDevice (the board device's unit, or a test device).
#pragma once

#include <stdint.h>

#include <qvbral/protons/driver/tDevice.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvoxm/driver.h>
#include <qvoxm/pci.h>

// One accepted (vendor, device, subsystem vendor, subsystem) tuple.
struct nQVBRAL200_tPCIIDTuple
{
   uint16_t vendorID;
   uint16_t deviceID;
   uint16_t subsystemVendorID;
   uint16_t subsystemID;
};

constexpr uint32_t nQVBRAL200_kAcceptedPCIIDCount = 2;
constexpr uint32_t nQVBRAL200_kVersionStringCount = 9;

// ---- generated data ----
// nQVBRAL200_pciIDTable (the text the kernel layer matches boards with) is declared by
// <qvoxm/driver.h>.
extern "C" const nQVBRAL200_tPCIIDTuple nQVBRAL200_acceptedPCIIDs[nQVBRAL200_kAcceptedPCIIDCount];
// Nine "nQVVersion_<key>=<value>" texts and a null terminator.
extern "C" const char* const nQVBRAL200_versionStrings[nQVBRAL200_kVersionStringCount + 1];

// ---- entry points ----
// nQVBRAL200_driverEntry is declared by <qvoxm/driver.h>.
extern "C" void nQVBRAL200_unloadCallback(nQVOXM_tDriver* driver);
extern "C" int32_t nQVBRAL200_addDeviceCallback(nQVOXM_tPCIDevice* pciDevice, const void* id,
                                                void** deviceSlot);
extern "C" const char* const* nQVBRAL200_getVersionStrings(void);

// The registered driver record; null before the entry and after unload.
extern "C" nQVOXM_tDriver* nQVBRAL200_driverRecord;

// The driver name written into the record and the description.
constexpr const char* nQVBRAL200_kDriverName = "qv5917_driver";

// Factory: constructs the board device through the build's hook, then runs its
// completeInitialization. Null (and the device destroyed) when the status is fatal.
nQVBRAL000::tDevice* nQVBRAL200_createDevice(const nQVBRAL000::tPCIDeviceDescription& description,
                                             nQVBRALS100::tStatus& status);

// Hook supplied by the build: allocate the board device with the status-taking allocation
//    new (status, true) BoardDevice(description, status)
// and return it; null when the allocation failed. The object is returned even when its
// constructor set an error: the factory then destroys it.
nQVBRAL000::tDevice* nQVBRAL200_constructBoardDevice(
    const nQVBRAL000::tPCIDeviceDescription& description, nQVBRALS100::tStatus& status);
