// Level 3: timing-chip objects. Maps BAR 0 (the bridge chip's register space), builds and registers
// the bridge-chip and timing-chip register maps (TMX9RegMaps), and proves that the bridge chip is
// the expected one: the signature verifier reads the core's signature word and fails the level with
// kStatusBridgeChipSignatureMismatch when it differs from kBridgeChipSignature. The verifier then
// stays in the board helper's hardware-state-checker composite, so every hardware-state query reads
// the signature again.
// It then builds the timing-chip controllers (the path to the calibration flash), opens the
// flash as the device window "flashWindow", lays the board's twenty storage maps over it and
// installs the storage-map checksum and version checkers.
//
// Construction, each step on the task's status (after the first error the later steps do
// nothing, and nothing is registered or added):
//   1. map PCI memory window 0 of the device (kind 0);
//   2. build the map set over {mapping, size of window 0} (it registers the maps);
//   3. check the bridge signature;
//   4. build the timing-chip controllers over the mapping and the map set (TMX9Controllers);
//   5. build the flash window over their SST25VF flash controller, then the storage objects
//      over the flash window (TMX9StorageObjects: the twenty storage maps, which register
//      themselves in the storage-map dispatcher, the channel's calibration-map record and the
//      checksum and version checkers);
//   6. register the flash window as "flashWindow" in the device-window dispatcher, then add
//      the signature verifier, the checksum checker and the version checker to the composite.
// Destruction: removes the three checkers from the composite, unmaps window 0, removes
// "flashWindow", and then destroys the storage objects (which remove their names), the flash
// window, the controllers and the map set (which removes its names). Never fails: a removal
// that finds nothing is skipped.
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <deviceWindow/flash/FlashWindow.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <dravk_Utilities/simpleRegisterVerifier/SimpleRegisterVerifier.h>
#include <qvRegiTools/ScopedRegistration.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/TMX9Controllers.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_driver/setupTeardownTask/TMX9StorageObjects.h>

namespace nQVBRAL000
{
class tPCIDevice;
}

namespace qv5917_driver
{

class RegiDispatchers;

// The bridge chip's signature word (core register 0x000).
constexpr uint32_t kBridgeChipSignature = 0x5917B51Du;

class TMX9Objects
{
public:
   typedef TMX9RegMaps::tWEXELRegMap::tSignature tSignatureRegister;
   typedef dravk::SimpleSignatureVerifierTemplate<tSignatureRegister, kBridgeChipSignature,
                                                  dravk::kBridgeChipSignatureError>
       tBridgeSignatureVerifier;

   // device and checkers are the board's; regiDispatcherPtr is the level-1 task (asserted not
   // null). None is owned.
   TMX9Objects(nQVBRAL000::tPCIDevice* device, dravk::HardwareStateCheckerComposite& checkers,
               RegiDispatchers* regiDispatcherPtr, nQVBRALS100::tStatus& status);
   ~TMX9Objects();

   TMX9RegMaps& getRegMaps() { return _regMaps; }
   // The kernel mapping of BAR 0 (null when it failed) and BAR 0 as one window.
   void* getBar0Mapping() const { return _bar0Mapping; }
   const TMX9RegMaps::tWindow& getBar0() const { return _bar0; }
   tBridgeSignatureVerifier& getBridgeSignatureVerifier() { return _bridgeSignatureVerifier; }
   TMX9Controllers& getControllers() { return _controllers; }
   devicewindow::FlashWindow& getFlashWindow() { return _flashWindow; }
   // The storage maps, the channel's calibration-map record and the storage-map checkers.
   TMX9StorageObjects& getStorageObjects() { return _storageObjects; }

   // The name of the flash window in the device-window dispatcher.
   static constexpr const char* kFlashWindowName = "flashWindow";

private:
   static void* mapBar0(nQVBRAL000::tPCIDevice* device, nQVBRALS100::tStatus& status);
   static pelmok::ARMDispatcher* armDispatcherOf(RegiDispatchers* regiDispatcherPtr);
   static devicewindow::DeviceWindowDispatcher* windowDispatcherOf(
       RegiDispatchers* regiDispatcherPtr);
   static storagemap::StorageMapDispatcher* storageMapDispatcherOf(
       RegiDispatchers* regiDispatcherPtr);
   // Checks the bridge signature when the status is clean; returns the status.
   static nQVBRALS100::tStatus& checkSignature(tBridgeSignatureVerifier& verifier,
                                               nQVBRALS100::tStatus& status);

   nQVBRAL000::tPCIDevice* _device;
   dravk::HardwareStateCheckerComposite& _checkers;
   void* _bar0Mapping;
   TMX9RegMaps::tWindow _bar0;
   TMX9RegMaps _regMaps;
   tBridgeSignatureVerifier _bridgeSignatureVerifier;
   TMX9Controllers _controllers;
   devicewindow::DeviceWindowDispatcher* _deviceWindowDispatcher;
   devicewindow::FlashWindow _flashWindow;
   TMX9StorageObjects _storageObjects;
   qvregitools::ScopedRegistration<devicewindow::DeviceWindowDispatcher> _flashWindowRegistration;
   dravk::ScopedChecker _bridgeSignatureChecker;

   TMX9Objects(const TMX9Objects&) = delete;
   TMX9Objects& operator=(const TMX9Objects&) = delete;
};

}  // namespace qv5917_driver
