// The routing resources and the auxiliary IO (served by the level-12 task once it builds them;
// until then the service is not set up).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qvark
{
class RoutingResourcesManagerInterface;
}

namespace qv5917_driver
{

class RoutingService
{
public:
   // configuration: eight 32-bit words. Returns at once on an error status.
   virtual void setAuxiliaryIoConfig(const uint32_t* configuration,
                                     nQVBRALS100::tStatus& status) = 0;
   // The manager the sessions' routing sessions join.
   [[nodiscard]] virtual qvark::RoutingResourcesManagerInterface* getRoutingResourcesManager() = 0;
   // Hand the routing resources to the manager, and withdraw them.
   virtual void setRoutingResources() = 0;
   virtual void clearRoutingResources() = 0;

protected:
   ~RoutingService() = default;
};

}  // namespace qv5917_driver
