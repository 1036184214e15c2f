// The routing calls of one client. Every operation runs under the routing session's recursive
// mutex and only while the session is initialised. Where a status is passed, a session without
// routing resources answers kStatusNoRoutingResources. A route is owned when the session
// created it; reserve and program refuse routes the session does not own (kStatusInvalidParameter),
// destroy, unreserve and unprogram leave them alone.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qvark/BRALUserBufferWrapper.h>
#include <qvark/RouteCalculationSeedBase.h>

namespace qvark
{

class RoutingResourcesInterface;

class RoutingSessionInterface
{
public:
   virtual ~RoutingSessionInterface() {}

   virtual uint32_t queryVersion() = 0;
   // possibilities holds possibilityCount records of kRoutePossibilitySize bytes (a buffer
   // smaller than that: kStatusInvalidParameter). On return possibilityCount is the number of
   // routes found; when more than fit, kStatusBufferTooSmall and no route is kept. Returns true
   // only when no destination could be reached.
   virtual bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                               uint32_t numSeeds, const uint32_t* destinations,
                               uint32_t numDestinations, uint32_t flags,
                               const BRALUserBufferWrapper& possibilities,
                               uint32_t& possibilityCount, nQVBRALS100::tStatus& status) = 0;
   virtual void destroyRoute(uint32_t routeId) = 0;
   // conflicts holds count records of kRouteReservationEntrySize bytes; on return count is the
   // number of conflicts written (the list is cut short to the buffer).
   virtual void reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& conflicts,
                             uint32_t& count, nQVBRALS100::tStatus& status) = 0;
   virtual void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) = 0;
   virtual void unreserveRoute(uint32_t routeId) = 0;
   virtual void unprogramRoute(uint32_t routeId) = 0;
   virtual void resetTerminal(uint32_t terminalId, uint32_t mode,
                              nQVBRALS100::tStatus& status) = 0;
   virtual uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                           nQVBRALS100::tStatus& status) = 0;
   // Any route of the board, owned or not. path holds length IDs; on return length is the
   // path's length (kStatusBufferTooSmall and nothing written when it does not fit).
   virtual void getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& path,
                                     uint32_t& length, nQVBRALS100::tStatus& status) = 0;
   // The topography name and its terminator; a buffer not larger than the name gives
   // kStatusBufferTooSmall.
   virtual void getTopographyName(const BRALUserBufferWrapper& name,
                                  nQVBRALS100::tStatus& status) = 0;
   // Tells the client that its routing resources were withdrawn.
   virtual void demoteSession() = 0;
   // From the manager: the resources arrive, and go (the owned routes are destroyed first).
   virtual void setRoutingResources(RoutingResourcesInterface* resources) = 0;
   virtual void clearRoutingResources() = 0;
};

}  // namespace qvark
