// The per-client session of the board: one per open of the device file.
//
// It bundles what one client has of its own: the platform session with its IO accounting; validity
// tied to the device's reset counter (a session opened before a reset is refused afterwards with
// kStatusSessionInvalid); the reservation of the board's resources (its channel); the list of undo
// actions of everything the client started; and, when the board had reached setup level 12 at the
// open, the client's routing session.
//
// The session is itself the first entry of its own cleanup list. The list runs last to first,
// so the routing session goes after every other undo action of the client. A dravk cleanup
// call runs the list and empties it: the session then stays open with neither a routing
// session nor undo actions.
//
// The routing session pointer is guarded by the session's routing lock: the routing calls
// and the notifier requests hold it (RoutingSessionAccess) while they use the routing
// session, and the session's own cleanup holds it while it deletes the routing session, so a
// cleanup on another thread never frees a routing session that a call is using.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationSession.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationSessionInterface.h>
#include <dravk_Utilities/invalidatableSession/InvalidatableSessionInterface.h>
#include <dravk_Utilities/invalidatableSession/ResetInvalidatableSession.h>
#include <dravk_Utilities/resourceReservation/ResourceReservation.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationSessionInterface.h>
#include <qvark/RoutingResourcesManagerInterface.h>
#include <qvark/RoutingSession.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/controllers/SessionStartUndo.h>
#include <qv5917_driver/statusCodes.h>

namespace halvanesharedsource
{

class KernelSession : public nQVBRAL000::tSession,
                      public dravk::InvalidatableSessionInterface,
                      public dravk::CleanupOperationSessionInterface,
                      public dravk::ResourceReservationSessionInterface,
                      public dravk::CleanupOperationInterface
{
public:
   // Reported by every gated call of a session opened before the last reset.
   static constexpr int32_t kSessionInvalidCode = qv5917_driver::kStatusSessionInvalid;

   // deviceInterface: the interface the client opened. resetCounter: the device's reset
   // counter. notReservedCode: reported when a call needs a resource bit the session does not
   // hold. reservationManager: the device's. routingManager: the routing-resources manager,
   // or null when the board is below setup level 12 (then no routing session). Failures of
   // the locks, the list or the routing session set the status; the caller then deletes the
   // session.
   KernelSession(nQVBRAL000::tDeviceInterface* deviceInterface,
                 const volatile uint32_t* resetCounter, int32_t notReservedCode,
                 dravk::ResourceReservationManager* reservationManager,
                 qvark::RoutingResourcesManagerInterface* routingManager, uint64_t cleanupCapacity,
                 nQVBRALS100::tStatus& status);
   // A valid session first runs its cleanup list (while every member still exists); an
   // invalidated one skips it, because its undo actions ran when the board was torn down.
   ~KernelSession() override;

   // ---- validity ----
   bool isValid() override;
   void checkValid(nQVBRALS100::tStatus& status) override;
   void revalidate() override;

   // ---- cleanup list ----
   dravk::CleanupOperationComposite* getCleanupOperationComposite() override;

   // ---- reservation (nothing when the status is fatal) ----
   void reserve(dravk::CleanupOperationComposite* composite, uint64_t mask,
                nQVBRALS100::tStatus& status) override;
   void release(dravk::CleanupOperationComposite* composite, nQVBRALS100::tStatus& status) override;
   void checkReserved(uint64_t mask, nQVBRALS100::tStatus& status) override;

   // The session's own undo action: deletes the routing session (nothing on a fatal status).
   void cleanup(nQVBRALS100::tStatus& status) override;

   // The undo of this session's starts of the sequence engine, and of its arms of the main
   // measure unit: one for each board-wide object the session may start.
   qv5917_driver::SessionStartUndo& getSequenceEngineUndo() { return sequenceEngineUndo; }
   qv5917_driver::SessionStartUndo& getMeasureUnitUndo() { return measureUnitUndo; }

   // The dravk reserveResources call: reserve through the session's own cleanup list.
   void reserveResources(uint64_t mask, nQVBRALS100::tStatus& status);
   void releaseResources(nQVBRALS100::tStatus& status);

   // The routing session, null when the session has none. The pointer may be deleted by a
   // cleanup on another thread at any time: callers that use it hold a RoutingSessionAccess.
   qvark::RoutingSession* getRoutingSession() const { return routingSession; }

   // Holds the session's routing lock while it lives: the routing session it shows stays
   // alive (or absent) until it ends.
   class RoutingSessionAccess
   {
   public:
      explicit RoutingSessionAccess(KernelSession& session)
          : _session(session), _lock(session.routingSessionLock)
      {
      }
      qvark::RoutingSession* get() const { return _session.routingSession; }

   private:
      KernelSession& _session;
      nQVBRAL000::tMutexGuard _lock;

      RoutingSessionAccess(const RoutingSessionAccess&) = delete;
      RoutingSessionAccess& operator=(const RoutingSessionAccess&) = delete;
   };

private:
   void createRoutingSession(qvark::RoutingResourcesManagerInterface* routingManager,
                             nQVBRALS100::tStatus& status);
   void deleteRoutingSession();

   dravk::ResetInvalidatableSession invalidation;
   dravk::ResourceReservation reservation;
   qv5917_driver::SessionStartUndo sequenceEngineUndo;
   qv5917_driver::SessionStartUndo measureUnitUndo;
   dravk::CleanupOperationSession cleanupSession;
   qvark::RoutingSession* routingSession;
   nQVBRAL000::tMutex routingSessionLock;

   KernelSession(const KernelSession&) = delete;
   KernelSession& operator=(const KernelSession&) = delete;
};

}  // namespace halvanesharedsource
