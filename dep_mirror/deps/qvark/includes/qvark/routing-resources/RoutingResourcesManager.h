// The routing-resources manager of one board: the resources it holds (none at first) and the
// list of registered routing sessions, both under its recursive mutex.
//
// Every sequence of hand-overs keeps exactly one holder: handing over the resources that the
// manager already holds changes nothing, and handing over other resources first withdraws the
// held ones (demoting the sessions).
//
// Lock order: the manager's mutex, then a session's, then the resources'.
#pragma once

#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qvark/RoutingResourcesManagerInterface.h>

namespace qvark
{

class RoutingResourcesManager : public RoutingResourcesManagerInterface
{
public:
   // Creates the mutex (kStatusMemoryFull when it cannot be had).
   explicit RoutingResourcesManager(nQVBRALS100::tStatus& status);
   // Holds no session and no resources by then (the owner clears it first).
   ~RoutingResourcesManager() override;

   void setRoutingResources(RoutingResourcesInterface* resources) override;
   void clearRoutingResources() override;
   void registerRoutingSession(RoutingSession* session) override;
   void unregisterRoutingSession(RoutingSession* session) override;

   RoutingResourcesInterface* getRoutingResources() const { return routingResources; }

private:
   void clearUnderMutex();

   RoutingResourcesInterface* routingResources;
   nQVBRAL200_tListNode demotableSessionList;
   nQVBRAL000::tMutex mutex;

   RoutingResourcesManager(const RoutingResourcesManager&) = delete;
   RoutingResourcesManager& operator=(const RoutingResourcesManager&) = delete;
};

}  // namespace qvark
