// Hands the board's routing resources to the routing sessions of the open clients and takes them
// away again. Every routing session registers itself while it exists, so that a withdrawal of
// the resources can demote it.
#pragma once

namespace qvark
{

class RoutingSession;
class RoutingResourcesInterface;

class RoutingResourcesManagerInterface
{
public:
   virtual ~RoutingResourcesManagerInterface() {}
   // Hands the resources to every registered session (and to those registered later).
   virtual void setRoutingResources(RoutingResourcesInterface* resources) = 0;
   // Demotes every registered session (its routes are destroyed, it is told so and it is no
   // longer registered) and lets go of the resources.
   virtual void clearRoutingResources() = 0;
   virtual void registerRoutingSession(RoutingSession* session) = 0;
   // A demoted (no longer registered) session is left alone.
   virtual void unregisterRoutingSession(RoutingSession* session) = 0;
};

}  // namespace qvark
