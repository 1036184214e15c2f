// Board device operations: the routing calls and the IO notifiers of the routing sessions.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <qvark/BRALUserBufferWrapper.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvbral/protons/memory/tUserBuffer.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ IO notifiers

void QuelvarDevice::createIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint32_t notifierType,
                                     const nQVBRAL000::tIONotifierParams& params,
                                     nQVBRALS100::tStatus& status)
{
   // Notifiers need the board fully set up. The lambda tests the status itself, so a caller's
   // earlier fatal error ends the call before the session is touched.
   gatedCall(eventDescriptor, Level::kFullySetUp, status,
             [&]
             {
                if (status.isFatal() || notifierType != kRoutingNotifierType)
                {
                   return;
                }
                // The access object is a local that lives to the end of the lambda, so the routing
                // session is used within its lifetime. The pointer taken from it must not be kept
                // beyond that.
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                qvark::RoutingSession* const routingSession = access.get();
                if (routingSession == NULL)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources);
                   return;
                }
                // The initialized test comes before the mutex is taken, so the lock and the
                // notifier of an uninitialized session are left alone.
                if (!routingSession->isInitialized())
                {
                   return;
                }
                // The lock covers both the isOpen test and the opening. Without it, two calls
                // could each find the notifier closed and both open it. Being declared after
                // access, it is also released first.
                nQVBRAL000::tMutexGuard lock(routingSession->getMutex());
                if (routingSession->getIONotifier().isOpen())
                {
                   // One notifier per session: the open one stays.
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                else
                {
                   routingSession->getIONotifier().open(params, status);
                }
             });
}

void QuelvarDevice::destroyIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint32_t notifierType)
{
   // The method has no status to report through, so the gate gets a local one whose content is
   // dropped on return. A refused call simply closes nothing.
   nQVBRALS100::tStatus refusal;
   gatedCall(eventDescriptor, Level::kFullySetUp, refusal,
             [&]
             {
                if (notifierType != kRoutingNotifierType)
                {
                   return;
                }
                KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
                qvark::RoutingSession* const routingSession = access.get();
                if (routingSession == NULL || !routingSession->isInitialized())
                {
                   return;
                }
                nQVBRAL000::tMutexGuard lock(routingSession->getMutex());
                // Closing depends on the notifier being open, so a second destroy, or one without
                // an earlier create, does nothing. The mutex is the one createIONotifier takes,
                // which keeps a close from overlapping an open.
                if (routingSession->getIONotifier().isOpen())
                {
                   routingSession->getIONotifier().close();
                }
             });
}

// ------------------------------------------------------------------ routing

uint32_t QuelvarDevice::routing_queryVersion_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   // A session without routing reports version 0, and the status is left as it was.
   return access.get() == NULL ? 0 : access.get()->queryVersion();
}

void QuelvarDevice::routing_destroyRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   // The incoming status is not consulted, so a route can be destroyed even after an earlier
   // error. With no routing session there is nothing to destroy and no error is set. The unreserve
   // and unprogram calls follow the same rule.
   if (access.get() != NULL)
   {
      access.get()->destroyRoute(route);
   }
}

void QuelvarDevice::routing_unreserveRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   if (access.get() != NULL)
   {
      access.get()->unreserveRoute(route);
   }
}

void QuelvarDevice::routing_unprogramRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   if (access.get() != NULL)
   {
      access.get()->unprogramRoute(route);
   }
}

// The routing session of an admitted routing call that takes a status: kStatusNoRoutingResources
// when the session has none (nothing set on a fatal status).
#define QV5917_ROUTING_SESSION_OR_RETURN(access, status, result)     \
   if ((status).isFatal())                                           \
   {                                                                 \
      return result;                                                 \
   }                                                                 \
   if ((access).get() == NULL)                                       \
   {                                                                 \
      QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources); \
      return result;                                                 \
   }

void QuelvarDevice::routing_programRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   // The empty third argument makes the macro's return statements plain returns, as a void method
   // needs. The access object must be declared before this line because the macro tests it.
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
   access.get()->programRoute(route, status);
}

void QuelvarDevice::routing_resetTerminal_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t terminal, uint32_t argument1,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
   access.get()->resetTerminal(terminal, argument1, status);
}

uint32_t QuelvarDevice::routing_calculateResetTerminal_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint32_t argument1,
    uint32_t argument2, nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   // Here the macro gets 0, which is what the caller receives on a fatal status or without a
   // routing session.
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, 0);
   return access.get()->calculateResetTerminal(argument0, argument1, argument2, status);
}

void QuelvarDevice::routing_getTopographyName_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
   // Wraps the caller's address and size without copying, so the name is written through the
   // wrapper and needs no kernel buffer here.
   const nQVBRAL000::tUserBuffer buffer(bufferAddress, bufferSize);
   access.get()->getTopographyName(qvark::BRALUserBufferWrapper(buffer), status);
}

void QuelvarDevice::routing_getRouteTerminalPath_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route, uint64_t terminalsAddress,
    uint32_t* terminalCount, nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
   // The count is widened before the multiplication. With entries of 4 bytes, a count of
   // 0x40000000 gives 0x100000000 bytes, which 32-bit arithmetic would wrap to 0. The buffer size
   // is settled here, before the count is handed to the session.
   const nQVBRAL000::tUserBuffer buffer(terminalsAddress, static_cast<uint64_t>(*terminalCount) *
                                                              qvark::kRouteTerminalPathEntrySize);
   access.get()->getRouteTerminalPath(route, qvark::BRALUserBufferWrapper(buffer), *terminalCount,
                                      status);
}

void QuelvarDevice::routing_reserveRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t route, uint64_t conflictsAddress,
    uint32_t* conflictCount, nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, );
   // conflictCount gives the room for conflict entries on the way in, so it must point to a number
   // the caller has set.
   const nQVBRAL000::tUserBuffer buffer(
       conflictsAddress, static_cast<uint64_t>(*conflictCount) * qvark::kRouteReservationEntrySize);
   access.get()->reserveRoute(route, qvark::BRALUserBufferWrapper(buffer), *conflictCount, status);
}

uint32_t QuelvarDevice::routing_calculateRoute_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint64_t seedsAddress,
    uint32_t seedCount, uint64_t terminalListAddress, uint32_t terminalListCount,
    uint32_t argument5, uint64_t possibilitiesAddress, uint32_t* possibilityCount,
    nQVBRALS100::tStatus& status)
{
   KernelSession::RoutingSessionAccess access(*sessionOf(eventDescriptor));
   QV5917_ROUTING_SESSION_OR_RETURN(access, status, 0);
   // The counts size kernel arrays and a user buffer: bounded (seeds and destinations by the
   // calculation's caps, so a count it would refuse is refused before anything is copied),
   // multiplied in 64 bits.
   if (seedCount > qvark::kMaxRouteCalculationSeeds ||
       terminalListCount > qvark::kMaxRouteCalculationDestinations ||
       *possibilityCount > kMaxRoutePossibilities)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return 0;
   }
   const uint64_t seedBytes =
       static_cast<uint64_t>(seedCount) * sizeof(qvark::RouteCalculationSeedBase);
   // Each terminal takes 4 bytes, so a list of 3 needs 12.
   const uint64_t terminalBytes = static_cast<uint64_t>(terminalListCount) * sizeof(uint32_t);
   qvark::RouteCalculationSeedBase* const seeds =
       static_cast<qvark::RouteCalculationSeedBase*>(allocateZeroed(seedBytes, status));
   // A null block skips the copy but doesn't leave the method. Control goes on to the status test
   // and to the release at the end.
   if (seeds != NULL)
   {
      nQVBRAL000::tUserBuffer(seedsAddress, seedBytes).read(0, seeds, seedBytes, status);
   }
   uint32_t* const terminals = static_cast<uint32_t*>(allocateZeroed(terminalBytes, status));
   if (terminals != NULL)
   {
      nQVBRAL000::tUserBuffer(terminalListAddress, terminalBytes)
          .read(0, terminals, terminalBytes, status);
   }
   uint32_t route = 0;
   // An error from either allocation or either copy ends up in the status, so this one test keeps
   // the calculation from running on incomplete input. route then stays 0.
   if (status.isNotFatal())
   {
      const nQVBRAL000::tUserBuffer possibilities(
          possibilitiesAddress,
          static_cast<uint64_t>(*possibilityCount) * qvark::kRoutePossibilitySize);
      // Seeds and terminals are passed as kernel copies, so later changes to the caller's memory
      // don't reach them. The possibilities go through the wrapper around the caller's buffer
      // instead.
      route = access.get()->calculateRoute(
          argument0, seeds, seedCount, terminals, terminalListCount, argument5,
          qvark::BRALUserBufferWrapper(possibilities), *possibilityCount, status);
   }
   // Success and failure both come through here, so both blocks are released once. A return added
   // between the allocations and this point would leak them.
   freeBlock(terminals);
   freeBlock(seeds);
   return route;
}

#undef QV5917_ROUTING_SESSION_OR_RETURN

}  // namespace qv5917_driver
