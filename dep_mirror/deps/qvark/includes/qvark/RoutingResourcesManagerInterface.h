// The board's routing resources as the routing sessions see them: every routing session
// registers itself while it exists, so that a withdrawal of the resources can demote it.
#pragma once

namespace qvark
{

class RoutingSession;

class RoutingResourcesManagerInterface
{
public:
   virtual ~RoutingResourcesManagerInterface() {}
   virtual void registerSession(RoutingSession* session) = 0;
   virtual void unregisterSession(RoutingSession* session) = 0;
};

}  // namespace qvark
