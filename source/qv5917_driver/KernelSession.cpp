/*
 * Ties one client session's validity, channel reservation, cleanup list and optional routing
 * session together. The session puts itself on its own cleanup list, so running that list calls
 * cleanup(), which deletes the routing session. Reservation calls pass a cleanup list along with
 * the mask, and the resource entry points supply the session's own. The destructor runs the list
 * only while the session is still valid, then deletes any routing session left.
 */
#include <qv5917_driver/KernelSession.h>

#include <qvbral/protons/memory/memory.h>

namespace halvanesharedsource
{

KernelSession::KernelSession(nQVBRAL000::tDeviceInterface* deviceInterface,
                             const volatile uint32_t* resetCounter, int32_t notReservedCode,
                             dravk::ResourceReservationManager* reservationManager,
                             qvark::RoutingResourcesManagerInterface* routingManager,
                             uint64_t cleanupCapacity, nQVBRALS100::tStatus& status)
    : nQVBRAL000::tSession(deviceInterface, status),
      invalidation(resetCounter, kSessionInvalidCode),
      reservation(notReservedCode, reservationManager, status),
      cleanupSession(cleanupCapacity, &invalidation, status),
      routingSession(NULL)
{
   // The lock comes first because cleanup() uses it. If creating it fails, the constructor returns
   // with routingSession still NULL and nothing added to the list.
   routingSessionLock.create(status);
   QV_RETURN_IF_FATAL(status);
   if (routingManager != NULL)
   {
      createRoutingSession(routingManager, status);
   }
   cleanupSession.getCleanupOperationComposite().add(
       static_cast<dravk::CleanupOperationInterface*>(this), status);
}

KernelSession::~KernelSession()
{
   if (invalidation.isValid())
   {
      dravk::CleanupOperationComposite& composite = cleanupSession.getCleanupOperationComposite();
      // A fresh status lets the list run whatever failed earlier; its result ends here, since a
      // destructor has no caller to report to.
      nQVBRALS100::tStatus cleanupStatus;
      composite.cleanup(cleanupStatus);
      composite.clear();
   }
   // Normally gone by now (the list above, or the board's teardown at a reset). A routing
   // session left over would hold a registration with the routing manager.
   deleteRoutingSession();
   routingSessionLock.destroy();
}

void KernelSession::createRoutingSession(qvark::RoutingResourcesManagerInterface* routingManager,
                                         nQVBRALS100::tStatus& status)
{
   qvark::RoutingSession* created =
       new (status, true) qvark::RoutingSession(routingManager, status);
   // Allocation can succeed while the constructor reports a fatal status. Such a half-made object
   // is deleted, so routingSession is either NULL or fully set up.
   if (created != NULL && status.isFatal())
   {
      delete created;
      created = NULL;
   }
   routingSession = created;
}

void KernelSession::deleteRoutingSession()
{
   // The member is cleared before the delete, so a second call, as from the destructor after
   // cleanup(), deletes NULL and does nothing.
   qvark::RoutingSession* const doomed = routingSession;
   routingSession = NULL;
   delete doomed;
}

bool KernelSession::isValid()
{
   return invalidation.isValid();
}

void KernelSession::checkValid(nQVBRALS100::tStatus& status)
{
   invalidation.checkValid(status);
}

void KernelSession::revalidate()
{
   invalidation.revalidate();
}

dravk::CleanupOperationComposite* KernelSession::getCleanupOperationComposite()
{
   return &cleanupSession.getCleanupOperationComposite();
}

void KernelSession::reserve(dravk::CleanupOperationComposite* composite, uint64_t mask,
                            nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      reservation.reserve(*composite, mask, status);
   }
}

void KernelSession::release(dravk::CleanupOperationComposite* composite,
                            nQVBRALS100::tStatus& status)
{
   // With a fatal status coming in, nothing is released.
   if (status.isNotFatal())
   {
      reservation.release(*composite, status);
   }
}

void KernelSession::checkReserved(uint64_t mask, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      reservation.checkReserved(mask, status);
   }
}

void KernelSession::cleanup(nQVBRALS100::tStatus& status)
{
   // On an incoming fatal status the routing session stays, and the destructor deletes it.
   QV_RETURN_IF_FATAL(status);
   RoutingSessionAccess access(*this);
   deleteRoutingSession();
}

void KernelSession::reserveResources(uint64_t mask, nQVBRALS100::tStatus& status)
{
   reserve(getCleanupOperationComposite(), mask, status);
}

void KernelSession::releaseResources(nQVBRALS100::tStatus& status)
{
   release(getCleanupOperationComposite(), status);
}

}  // namespace halvanesharedsource
