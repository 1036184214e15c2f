// Level 10: DMA objects. Configures the device for DMA (64-bit when the bridge chip supports
// it), builds the three channels' controllers (WexelDMAControllers; the transmit credits of
// channels 0 and 2 over the level-9 isolated-channel map) and the dispatcher that serves the
// user-mode DMA calls. Each step runs on the task's status, so an error leaves the
// later steps without effect and the board helper destroys the task. Teardown destroys the
// controllers; the board helper has run every session's cleanup before, so no stream runs.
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

private:
   WexelDMAControllers* _controllers;
   hlvdma::DMADispatcher _dispatcher;

   DMAObjects(const DMAObjects&) = delete;
   DMAObjects& operator=(const DMAObjects&) = delete;
};

}  // namespace qv5917_driver
