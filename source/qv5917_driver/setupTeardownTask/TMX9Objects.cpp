/*
 * Brings up one setup level almost wholly in the constructor's initializer list, so the order in
 * which the header declares the members is the order of the steps. A single status runs through
 * them, and a fatal one also keeps the constructor body from registering the window or adding
 * checkers. The destructor undoes by hand what must happen before the members destroy themselves.
 */
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>

namespace qv5917_driver
{

// A null result makes the constructor give _bar0 a size of 0, and later tells the destructor that
// there is nothing to unmap.
void* TMX9Objects::mapBar0(nQVBRAL000::tPCIDevice* device, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(device != nullptr);
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   return device->mapMemoryWindow(0, status, 0);
}

// Being a function lets the assertion run before the dereference inside the initializer list; the
// next two helpers exist for the same reason.
pelmok::ARMDispatcher* TMX9Objects::armDispatcherOf(RegiDispatchers* regiDispatcherPtr)
{
   QVSDBG_ASSERT(regiDispatcherPtr != nullptr);
   return &regiDispatcherPtr->armDispatcher;
}

devicewindow::DeviceWindowDispatcher* TMX9Objects::windowDispatcherOf(
    RegiDispatchers* regiDispatcherPtr)
{
   QVSDBG_ASSERT(regiDispatcherPtr != nullptr);
   return &regiDispatcherPtr->deviceWindowDispatcher;
}

storagemap::StorageMapDispatcher* TMX9Objects::storageMapDispatcherOf(
    RegiDispatchers* regiDispatcherPtr)
{
   QVSDBG_ASSERT(regiDispatcherPtr != nullptr);
   return &regiDispatcherPtr->storageMapDispatcher;
}

TMX9Objects::TMX9Objects(nQVBRAL000::tPCIDevice* device,
                         dravk::HardwareStateCheckerComposite& checkers,
                         RegiDispatchers* regiDispatcherPtr, nQVBRALS100::tStatus& status)
    : _device(device),
      _checkers(checkers),
      _bar0Mapping(mapBar0(device, status)),
      _bar0(_bar0Mapping, _bar0Mapping != nullptr ? device->getMemoryWindowSize(0) : 0),
      _regMaps(_bar0, armDispatcherOf(regiDispatcherPtr), status),
      _bridgeSignatureVerifier(&_regMaps.getWEXELRegMap().Signature),
      _controllers(_bar0, _regMaps, checkSignature(_bridgeSignatureVerifier, status)),
      _deviceWindowDispatcher(windowDispatcherOf(regiDispatcherPtr)),
      _flashWindow(&_controllers.getFlashController(), status),
      _storageObjects(&_flashWindow, storageMapDispatcherOf(regiDispatcherPtr), status)
{
   QV_RETURN_IF_FATAL(status);
   _flashWindowRegistration.add(*_deviceWindowDispatcher, kFlashWindowName, _flashWindow, nullptr,
                                status);
   _bridgeSignatureChecker.add(_checkers, _bridgeSignatureVerifier, status);
   _storageObjects.addCheckers(_checkers, status);
}

// Returns the status so that the call can stand as an argument of the _controllers initializer:
// arguments are evaluated first, so a wrong signature is already in the status when the
// controllers' constructor starts.
nQVBRALS100::tStatus& TMX9Objects::checkSignature(tBridgeSignatureVerifier& verifier,
                                                  nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      verifier.checkHardwareState(status);
   }
   return status;
}

TMX9Objects::~TMX9Objects()
{
   // The checkers leave the composite before BAR 0 is unmapped; the flash window's name goes
   // with its handle, before the storage objects.
   _storageObjects.removeCheckers(_checkers);
   _bridgeSignatureChecker.remove();
   if (_bar0Mapping != nullptr)
   {
      _device->unmapMemoryWindow(0, _bar0Mapping, 0);
      _bar0Mapping = nullptr;
   }
}

}  // namespace qv5917_driver
