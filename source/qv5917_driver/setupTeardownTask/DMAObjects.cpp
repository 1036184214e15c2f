#include <qv5917_driver/setupTeardownTask/DMAObjects.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaConfiguration/DMAConfiguration.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

namespace
{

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

DMAObjects::DMAObjects(nQVBRAL000::tPCIDevice* device, TMX9Objects* tmx9Objects,
                       NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
                       nQVBRALS100::tStatus& status)
    : _controllers(configureAndBuild(device, tmx9Objects, nonIsolatedObjects, isolatedObjects,
                                     status)),
      _dispatcher(_controllers, hlvdma::DMADispatcher::kChannelCount, status)
{
   QVSDBG_ASSERT(isolatedObjects != nullptr);
}

DMAObjects::~DMAObjects()
{
   delete _controllers;
   _controllers = nullptr;
}

}  // namespace qv5917_driver
