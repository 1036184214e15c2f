// Level 12: routing objects: the routing resources, their manager and the route controller.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class NonIsolatedObjects;
class IsolatedObjects;
class Caps;

class RoutingObjects
{
public:
   RoutingObjects(NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
                  Caps* capsTask, nQVBRALS100::tStatus& status)
   {
      (void)nonIsolatedObjects;
      (void)isolatedObjects;
      (void)capsTask;
      (void)status;
   }

private:
   RoutingObjects(const RoutingObjects&) = delete;
   RoutingObjects& operator=(const RoutingObjects&) = delete;
};

}  // namespace qv5917_driver
