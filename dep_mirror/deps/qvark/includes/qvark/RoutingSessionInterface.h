// The routing calls of one client. Every operation runs under the routing session's recursive mutex
// and only while the session is initialised. Without routing resources, calculateRoute,
// calculateResetTerminal, programRoute, resetTerminal and getTopographyName answer
// kStatusNoRoutingResources, and unprogramRoute, unreserveRoute and destroyRoute do nothing.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qvark/BRALUserBufferWrapper.h>
#include <qvark/RouteCalculationSeedBase.h>

namespace qvark
{

class RoutingSessionInterface
{
public:
   virtual ~RoutingSessionInterface() {}

   virtual uint32_t queryVersion() = 0;
   // Act on a route the session owns; an ID it does not own does nothing.
   virtual void destroyRoute(uint32_t routeId) = 0;
   virtual void unreserveRoute(uint32_t routeId) = 0;
   virtual void unprogramRoute(uint32_t routeId) = 0;
   // An ID the session does not own gives kStatusInvalidParameter.
   virtual void programRoute(uint32_t routeId, nQVBRALS100::tStatus& status) = 0;
   virtual void resetTerminal(uint32_t terminalId, uint32_t argument,
                              nQVBRALS100::tStatus& status) = 0;
   virtual uint32_t calculateResetTerminal(uint64_t argument0, uint32_t argument1,
                                           uint32_t argument2, nQVBRALS100::tStatus& status) = 0;
   // The topography name and its terminator; a buffer not larger than the name gives
   // kStatusBufferTooSmall.
   virtual void getTopographyName(const BRALUserBufferWrapper& buffer,
                                  nQVBRALS100::tStatus& status) = 0;
   // count entries of kRouteTerminalPathEntrySize bytes; count is updated.
   virtual void getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& buffer,
                                     uint32_t& count, nQVBRALS100::tStatus& status) = 0;
   // count entries of kRouteReservationEntrySize bytes; count is updated.
   virtual void reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& buffer, uint32_t& count,
                             nQVBRALS100::tStatus& status) = 0;
   // possibilities holds possibilityCount records of kRoutePossibilitySize bytes; on return
   // possibilityCount is the number produced (kStatusBufferTooSmall and nothing copied when more
   // than fit).
   virtual uint32_t calculateRoute(uint64_t argument0, const RouteCalculationSeedBase* seeds,
                                   uint32_t seedCount, const uint32_t* terminalIds,
                                   uint32_t terminalCount, uint32_t argument5,
                                   const BRALUserBufferWrapper& possibilities,
                                   uint32_t& possibilityCount, nQVBRALS100::tStatus& status) = 0;
};

}  // namespace qvark
