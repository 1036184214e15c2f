// Level 10: DMA objects. Configures the device for DMA (64-bit when the bridge chip supports
// it), builds the three channels' controllers (WexelDMAControllers; the transmit credits of
// channels 0 and 2 over the level-9 isolated-channel map) and the dispatcher that serves the
// user-mode DMA calls. Each step runs on the task's status, so an error leaves the
// later steps without effect and the board helper destroys the task. Teardown destroys the
// controllers; the board helper has stopped every stream and run every session's cleanup before.
//
// The task publishes two services: the dispatcher (the user-mode DMA calls) and itself, for the
// waits on a channel's byte count.
#pragma once

#include <stdint.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/WexelDMAControllers.h>

namespace nQVBRAL000
{
class tPCIDevice;
}

namespace qv5917_driver
{

class TMX9Objects;
class NonIsolatedObjects;
class IsolatedObjects;

class DMAObjects
{
public:
   DMAObjects(nQVBRAL000::tPCIDevice* device, TMX9Objects* tmx9Objects,
              NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
              nQVBRALS100::tStatus& status);
   ~DMAObjects();

   WexelDMAControllers* getControllers() { return _controllers; }
   hlvdma::DMADispatcher& getDispatcher() { return _dispatcher; }

   // ---- waits on a channel's byte count ----

   // Waits until the channel has moved byteCount bytes past referenceCount, or timeout passes;
   // a time-out sets timedOut to 1 instead of failing (timedOut is its initial value on entry).
   // A channel number above the last gives kStatusInvalidParameter. Nothing on an error status.
   void waitUntilBytesTransferred(uint32_t dmaChannel, uint64_t referenceCount, uint64_t byteCount,
                                  uint32_t timeout, uint8_t& timedOut,
                                  nQVBRALS100::tStatus& status);
   // Wakes the channel's waiter with kStatusWaitCancelled (nothing on an error status or for a
   // channel number above the last).
   void cancelWaitUntilBytesTransferred(uint32_t dmaChannel, nQVBRALS100::tStatus& status);
   // Wakes every waiter with kStatusSessionInvalid and refuses later waits with it, so that an
   // IO suspension's drain always ends.
   void notifyAllWaiters();
   // Waits are admitted again when IO resumes.
   void openWaits();

   // Stops the streams the board runs (WexelDMAControllers::quiesce) around the cleanup of the
   // last session or of a teardown: before it, those the driver did not start (so none walks
   // the lists the cleanup frees); after it, every one left (a stop that timed out included).
   void quiesceStreams(WexelDMAControllers::Quiesce which, nQVBRALS100::tStatus& status);

private:
   WexelDMAControllers* _controllers;
   hlvdma::DMADispatcher _dispatcher;

   DMAObjects(const DMAObjects&) = delete;
   DMAObjects& operator=(const DMAObjects&) = delete;
};

}  // namespace qv5917_driver
