/*
 * Connects route programming to the registers of both FPGAs and offers the result to clients
 * through a routing-resources manager. The constructor stacks controller, helper and programmer,
 * then has a factory create the resources on top of the programmer, and the manager beside them.
 * The manager sees the resources only between setRoutingResources and clearRoutingResources. A
 * failed construction can leave the manager null, which clearing and destruction tolerate but
 * setting does not.
 */
#include <qv5917_driver/setupTeardownTask/RoutingObjects.h>

#include <qv5917_driver/routing/RoutingResourcesFactory.h>
#include <qv5917_driver/setupTeardownTask/Caps.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// The isolated-channel maps of the helper: the board's one channel.
struct ChannelMaps
{
   // The array wraps the single map pointer so it can be passed as an array. The temporary made in
   // the initializer list ends with that member's initialization, so the helper may not keep the
   // array's address.
   explicit ChannelMaps(IsolatedObjects* isolated) : maps{isolated->getRegMaps().getIsoChannelRegMap()}
   {
   }
   IsolatedRegMaps::tIsoChannelRegMap* maps[1];
};

}  // namespace

// The route programmer takes the addresses of the controller and the helper, so both must stay
// declared before it. It also shares the mailbox accessor's mutex instead of having its own.
RoutingObjects::RoutingObjects(NonIsolatedObjects* nonIsolatedObjects,
                               IsolatedObjects* isolatedObjects, Caps* capsTask,
                               nQVBRALS100::tStatus& status)
    : routeController(&nonIsolatedObjects->getRegMaps().getNisoFpgaRegMap(),
                      &isolatedObjects->getRegMaps().getIsoFpgaRegMap()),
      routeProgrammerHelper(&nonIsolatedObjects->getRegMaps().getNisoFpgaRegMap(),
                            &isolatedObjects->getRegMaps().getIsoFpgaRegMap(),
                            ChannelMaps(isolatedObjects).maps),
      routeProgrammer(&routeController, &routeProgrammerHelper,
                      &isolatedObjects->getRegMaps().getMailboxAccessor().getMutex())
{
   // Asserted ahead of the status check, so missing caps are caught even when an earlier level has
   // failed.
   QVSDBG_ASSERT_MSG(capsTask != nullptr && capsTask->capsPtr != nullptr,
                     " Failed - expected capsPtr to not be NULL!");
   QV_RETURN_IF_FATAL(status);
   const uint32_t productId = capsTask->capsPtr->pciSubsystemID;
   const RoutingResourcesFactory factory;
   routingResourcesPtr = qvhtl::SharedPtr<qvark::RoutingResourcesInterface>(
       factory.createRoutingResources(productId, &routeProgrammer, status), status);
   routingResourcesManagerPtr = qvhtl::SharedPtr<qvark::RoutingResourcesManager>(
       factory.createRoutingResourcesManager(productId, status), status);
}

RoutingObjects::~RoutingObjects()
{
   if (routingResourcesManagerPtr.get() != nullptr)
   {
      routingResourcesManagerPtr->clearRoutingResources();
   }
   // The manager goes first because it was handed a bare pointer to the resources. Resetting both
   // here, in the body, also means the route programmer still exists while the resources are
   // destroyed.
   routingResourcesManagerPtr.reset();
   routingResourcesPtr.reset();
}

void RoutingObjects::setAuxiliaryIoConfig(const uint32_t* configuration,
                                          nQVBRALS100::tStatus& status)
{
   routeController.setAuxiliaryIoConfig(configuration, status);
}

void RoutingObjects::setRoutingResources()
{
   QVSDBG_ASSERT_MSG(routingResourcesManagerPtr.get() != nullptr,
                     " routingResourcesManagerPtr is not initialized");
   // Only the raw pointer is passed on, so the manager shares no ownership and the resources must
   // be withdrawn before they are released.
   routingResourcesManagerPtr->setRoutingResources(routingResourcesPtr.get());
}

void RoutingObjects::clearRoutingResources()
{
   if (routingResourcesManagerPtr.get() != nullptr)
   {
      routingResourcesManagerPtr->clearRoutingResources();
   }
}

}  // namespace qv5917_driver
