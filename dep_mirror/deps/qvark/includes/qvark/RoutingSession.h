// The routing session of one client (one per kernel session opened at setup level 12 or
// above). It registers with the routing-resources manager while it exists, owns the IDs of the
// routes it created, and carries the client's IO notifier, through which a demotion (the
// routing resources were withdrawn) reaches user mode as a notification without payload.
//
// This build has no routing resources: the calls that need them answer kStatusNoRoutingResources,
// and the session owns no route, so the calls that act on a route ID find none to act on.
//
// Allocate it with the status-taking allocation and free it with delete. Lock order: the
// session's mutex, then the manager's.
#pragma once

#include <stdint.h>

#include <qvbral/protons/io_notification/tIONotifier.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Vector.h>

#include <qvark/RoutingResourcesManagerInterface.h>
#include <qvark/RoutingSessionInterface.h>

namespace qvark
{

class RoutingSession : public RoutingSessionInterface
{
public:
   // The routing session's version (queryVersion).
   static constexpr uint32_t kVersion = 1;

   // Creates the mutex (kStatusMemoryFull), marks the session initialised while the status is not
   // fatal and then registers it with the manager (when there is one).
   RoutingSession(RoutingResourcesManagerInterface* manager, nQVBRALS100::tStatus& status);
   // Closes the IO notifier when it is open (a closing message), unregisters from the manager
   // when initialised, destroys the mutex and frees the list of owned route IDs.
   ~RoutingSession() override;

   uint32_t queryVersion() override;
   void destroyRoute(uint32_t routeId) override;
   void unreserveRoute(uint32_t routeId) override;
   void unprogramRoute(uint32_t routeId) override;
   void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) override;
   void resetTerminal(uint32_t terminalId, uint32_t argument,
                      nQVBRALS100::tStatus& status) override;
   uint32_t calculateResetTerminal(uint64_t argument0, uint32_t argument1, uint32_t argument2,
                                   nQVBRALS100::tStatus& status) override;
   void getTopographyName(const BRALUserBufferWrapper& buffer,
                          nQVBRALS100::tStatus& status) override;
   void getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& buffer, uint32_t& count,
                             nQVBRALS100::tStatus& status) override;
   void reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& buffer, uint32_t& count,
                     nQVBRALS100::tStatus& status) override;
   uint32_t calculateRoute(uint64_t argument0, const RouteCalculationSeedBase* seeds,
                           uint32_t seedCount, const uint32_t* terminalIds, uint32_t terminalCount,
                           uint32_t argument5, const BRALUserBufferWrapper& possibilities,
                           uint32_t& possibilityCount, nQVBRALS100::tStatus& status) override;

   // Only when initialised, under the mutex: a notification without payload on the open IO
   // notifier (the manager calls it when it withdraws the routing resources).
   void demoteSession();

   bool isInitialized() const { return initialized; }
   // The recursive mutex, which the owner holds around opening and closing the notifier.
   nQVBRAL000::tMutex& getMutex() { return mutex; }
   nQVBRAL000::tIONotifier& getIONotifier() { return ioNotifier; }

private:
   // Whether the session owns the route (call under the mutex).
   bool ownsRoute(uint32_t routeId) const;
   // kStatusNoRoutingResources (no routing resources in this build) unless the status is already
   // fatal.
   void reportNoRoutingResources(nQVBRALS100::tStatus& status);

   nQVBRAL000::tMutex mutex;
   bool initialized;
   RoutingResourcesManagerInterface* manager;
   nQVBRAL000::tIONotifier ioNotifier;
   qvhtl::Vector<uint32_t> ownedRouteIds;

   RoutingSession(const RoutingSession&) = delete;
   RoutingSession& operator=(const RoutingSession&) = delete;
};

}  // namespace qvark
