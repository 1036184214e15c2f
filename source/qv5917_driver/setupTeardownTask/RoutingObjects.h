// Level 12: routing objects: the route controller, the register-write helper and the board's
// route programmer over the non-isolated and isolated maps, then the routing resources and their
// manager through the routing-resources factory.
//
// The board helper hands the resources to the manager after start-up and on IO resume, and
// withdraws them on IO suspend. Destruction first withdraws them (every routing session still
// registered is demoted and its routes destroyed and unprogrammed), then releases the manager
// and the resources (whose destruction unprograms whatever is left).
#pragma once

#include <stdint.h>

#include <qv5917_driver/controllers/RouteController.h>
#include <qv5917_driver/routing/RouteProgrammer.h>
#include <qv5917_driver/services/RoutingService.h>
#include <qvark/routing-resources/RoutingResourcesInterface.h>
#include <qvark/routing-resources/RoutingResourcesManager.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>

namespace qv5917_driver
{

class NonIsolatedObjects;
class IsolatedObjects;
class Caps;

class RoutingObjects : public RoutingService
{
public:
   RoutingObjects(NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
                  Caps* capsTask, nQVBRALS100::tStatus& status);
   virtual ~RoutingObjects();

   void setAuxiliaryIoConfig(const uint32_t* configuration,
                             nQVBRALS100::tStatus& status) override;
   [[nodiscard]] qvark::RoutingResourcesManagerInterface* getRoutingResourcesManager() override
   {
      return routingResourcesManagerPtr.get();
   }
   void setRoutingResources() override;
   void clearRoutingResources() override;

   qvark::RoutingResourcesInterface* getRoutingResources() const
   {
      return routingResourcesPtr.get();
   }
   RouteController& getRouteController() { return routeController; }

private:
   RouteController routeController;
   BoardRouteProgrammerHelper routeProgrammerHelper;
   RouteProgrammer routeProgrammer;
   qvhtl::SharedPtr<qvark::RoutingResourcesInterface> routingResourcesPtr;
   qvhtl::SharedPtr<qvark::RoutingResourcesManager> routingResourcesManagerPtr;

   RoutingObjects(const RoutingObjects&) = delete;
   RoutingObjects& operator=(const RoutingObjects&) = delete;
};

}  // namespace qv5917_driver
