// The routing session of one client (one per kernel session opened at setup level 12 or
// above). It registers with the routing-resources manager while it exists, works on the routing
// resources only while the manager has handed them over, owns the IDs of the routes it created
// (at most kMaxSessionRoutes; more: kStatusMemoryFull) and carries the client's IO notifier,
// through which a demotion (the resources were withdrawn) reaches user mode as one notification
// without payload. A demoted session keeps answering, with kStatusNoRoutingResources, until the
// client opens a new one.
//
// Allocate it with the status-taking allocation and free it with delete. Lock order: the
// manager's mutex, then the session's, then the resources'.
#pragma once

#include <stdint.h>

#include <qvbral/protons/io_notification/tIONotifier.h>
#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Vector.h>

#include <qvark/RoutingResourcesManagerInterface.h>
#include <qvark/RoutingSessionInterface.h>

namespace qvark
{

struct RoutePossibilityBase;

class RoutingSession : public RoutingSessionInterface
{
public:
   // The routing session's version (queryVersion).
   static constexpr uint32_t kVersion = 1;
   // The most routes one session may own.
   static constexpr uint64_t kMaxSessionRoutes = 4096;

   // Creates the mutex (kStatusMemoryFull), marks the session initialised while the status is not
   // fatal and then registers it with the manager (when there is one).
   RoutingSession(RoutingResourcesManagerInterface* manager, nQVBRALS100::tStatus& status);
   // Closes the IO notifier when it is open, unregisters from the manager when initialised (its
   // routes are destroyed), destroys the mutex and frees the list of owned route IDs.
   ~RoutingSession() override;

   uint32_t queryVersion() override;
   bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds, uint32_t numSeeds,
                       const uint32_t* destinations, uint32_t numDestinations, uint32_t flags,
                       const BRALUserBufferWrapper& possibilities, uint32_t& possibilityCount,
                       nQVBRALS100::tStatus& status) override;
   void destroyRoute(uint32_t routeId) override;
   void reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& conflicts, uint32_t& count,
                     nQVBRALS100::tStatus& status) override;
   void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) override;
   void unreserveRoute(uint32_t routeId) override;
   void unprogramRoute(uint32_t routeId) override;
   void resetTerminal(uint32_t terminalId, uint32_t mode, nQVBRALS100::tStatus& status) override;
   uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                   nQVBRALS100::tStatus& status) override;
   void getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& path, uint32_t& length,
                             nQVBRALS100::tStatus& status) override;
   void getTopographyName(const BRALUserBufferWrapper& name, nQVBRALS100::tStatus& status) override;
   void demoteSession() override;
   void setRoutingResources(RoutingResourcesInterface* resources) override;
   void clearRoutingResources() override;

   bool isInitialized() const { return initialized; }
   // The recursive mutex, which the owner holds around opening and closing the notifier.
   nQVBRAL000::tMutex& getMutex() { return mutex; }
   nQVBRAL000::tIONotifier& getIONotifier() { return ioNotifier; }
   // The number of routes the session owns.
   uint64_t getRouteCount();

   // The session's link in the manager's list.
   nQVBRAL200_tListNode* getManagerListNode() { return &routingSessionManagerListNode.node; }
   static RoutingSession* fromManagerListNode(nQVBRAL200_tListNode* node)
   {
      return reinterpret_cast<ManagerLink*>(node)->session;
   }

private:
   struct ManagerLink
   {
      nQVBRAL200_tListNode node;  // first: the list's node is the link
      RoutingSession* session;
   };

   // Whether the session owns the route / its position in the list (call under the mutex).
   bool findRoute(uint32_t routeId, uint64_t& position) const;
   bool ownsRoute(uint32_t routeId) const;
   // kStatusNoRoutingResources when the session has none; false then (or on a fatal status).
   bool haveResources(nQVBRALS100::tStatus& status);
   // Makes room for more owned IDs (kStatusMemoryFull past kMaxSessionRoutes).
   void reserveRouteIds(uint64_t more, nQVBRALS100::tStatus& status);
   // Destroys the routes of the possibilities in the resources (none is recorded as owned).
   void destroyCalculated(const RoutePossibilityBase* possibilities, uint32_t count);

   ManagerLink routingSessionManagerListNode;
   RoutingResourcesManagerInterface* manager;
   RoutingResourcesInterface* routingResources;
   qvhtl::Vector<uint32_t> sessionRoutes;
   nQVBRAL000::tMutex mutex;
   bool initialized;
   nQVBRAL000::tIONotifier ioNotifier;

   RoutingSession(const RoutingSession&) = delete;
   RoutingSession& operator=(const RoutingSession&) = delete;
};

}  // namespace qvark
