/*
 * Configures the device for DMA, builds the controller set, and forwards byte-count waits and
 * stream stops to it. The set is owned here through one raw pointer, which the dispatcher also
 * receives at construction. A wait blocks in the set's interrupt controller, and the cancel, close
 * and open calls act on that same controller, which is how another thread ends a wait in progress.
 */
#include <qv5917_driver/setupTeardownTask/DMAObjects.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaConfiguration/DMAConfiguration.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/statusCodes.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

namespace
{

// Called from the constructor's initializer list, so the DMA configuration is done before any
// controller exists. The controllers get a null isolated-channel map when there are no isolated
// objects.
WexelDMAControllers* configureAndBuild(nQVBRAL000::tPCIDevice* device, TMX9Objects* tmx9Objects,
                                       NonIsolatedObjects* nonIsolatedObjects,
                                       IsolatedObjects* isolatedObjects,
                                       nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   QVSDBG_ASSERT(nonIsolatedObjects != nullptr);
   TMX9RegMaps& bridge = tmx9Objects->getRegMaps();
   hlvdma::configure64BitDMA(bridge.getWEXELRegMap(), *device, status);
   // Channels 0 and 2 drive their transmit credits through the isolated-channel map.
   IsolatedRegMaps::tIsoChannelRegMap* const isoChannelRegMap =
       isolatedObjects != nullptr ? isolatedObjects->getRegMaps().getIsoChannelRegMap() : nullptr;
   return new (status, false) WexelDMAControllers(device, bridge, nonIsolatedObjects->getRegMaps(),
                                                  isoChannelRegMap, status);
}

}  // namespace

// Members initialize in declaration order, and _controllers is declared before _dispatcher.
// Swapping them in the class would hand the dispatcher an uninitialized pointer.
DMAObjects::DMAObjects(nQVBRAL000::tPCIDevice* device, TMX9Objects* tmx9Objects,
                       NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
                       nQVBRALS100::tStatus& status)
    : _controllers(
          configureAndBuild(device, tmx9Objects, nonIsolatedObjects, isolatedObjects, status)),
      _dispatcher(_controllers, hlvdma::DMADispatcher::kChannelCount, status)
{
   QVSDBG_ASSERT(isolatedObjects != nullptr);
}

DMAObjects::~DMAObjects()
{
   delete _controllers;
   _controllers = nullptr;
}

void DMAObjects::waitUntilBytesTransferred(uint32_t dmaChannel, uint64_t referenceCount,
                                           uint64_t byteCount, uint32_t timeout, uint8_t& timedOut,
                                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The first refused number is numberOfDMAChannels itself. The test must stay ahead of
   // getStreamController, which is called with the channel number.
   if (dmaChannel >= constants::numberOfDMAChannels)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // The caller's flag is a byte but the controller works on a bool, so it is converted both ways.
   // An entry value of 5 that the wait leaves alone comes back as 1.
   bool timedOutFlag = timedOut != 0;
   _controllers->getWexelDmaInterruptController()->waitUntilBytesTransferred(
       *_controllers->getStreamController(dmaChannel), dmaChannel, referenceCount, byteCount,
       timeout, timedOutFlag, status);
   // Runs even when the wait has set an error, since nothing returns in between.
   timedOut = timedOutFlag ? 1 : 0;
}

void DMAObjects::cancelWaitUntilBytesTransferred(uint32_t dmaChannel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // A bad channel number is ignored here without an error, unlike in the wait.
   if (dmaChannel < constants::numberOfDMAChannels)
   {
      _controllers->getWexelDmaInterruptController()->notify(
          dmaChannel, static_cast<int32_t>(kStatusWaitCancelled));
   }
}

// Takes no status, so an earlier error cannot keep waiters from being released. The refusal lasts
// until openWaits is called.
void DMAObjects::notifyAllWaiters()
{
   _controllers->getWexelDmaInterruptController()->closeWaits(
       static_cast<int32_t>(kStatusSessionInvalid));
}

void DMAObjects::openWaits()
{
   _controllers->getWexelDmaInterruptController()->openWaits();
}

void DMAObjects::quiesceStreams(WexelDMAControllers::Quiesce which, nQVBRALS100::tStatus& status)
{
   // The status is not tested here; quiesce receives it as it stands, fatal or not.
   if (_controllers != nullptr)
   {
      _controllers->quiesce(which, status);
   }
}

}  // namespace qv5917_driver
