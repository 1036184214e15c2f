// The IO gate of every gated call. Callers use gatedCall:
//
//    return dravk::gatedCall<Session>(device, session, tracker, requiredLevel, status,
//                                     refusedResult, [&] { ... the work ... });
//
// It enters the gate for the session at the level with a fresh status of its own, whatever
// the caller's status holds on entry. A refusal is merged into the caller's status and
// answers refusedResult without running the work (a call without a result leaves out
// refusedResult); otherwise the work runs, on whatever status it captures. The IO ends when
// the work returns.
//
// The checks, in order: the device admits an IO (kStatusIOStopped while stopped; waits while
// suspended), the session was opened after the last reset (the session's invalid code), set-up
// reached the required level (the status that stopped set-up). The IO ends when the gate goes
// out of scope, whether or not a check refused the call.
//
// AutoIOGate is the scoped gate gatedCall is built on; it checks on the status it is given
// and does nothing when that status is already fatal. It makes the checks of an IOGate with the
// session's and the setup level's sentries, in their order, without the gate's list of
// sentries and their virtual calls: every gated call goes through it.
//
// tSessionType is the device's session class; it derives from nQVBRAL000::tSession and from
// dravk::InvalidatableSessionInterface. A null session is counted on the device only.
#pragma once

#include <stddef.h>

#include <type_traits>

#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/protons/driver/tSession.h>

#include <dravk_Utilities/invalidatableSession/InvalidatableSessionInterface.h>
#include <dravk_Utilities/ioGate/IOGate.h>
#include <dravk_Utilities/ioGate/InvalidatableSessionIOGateSentry.h>
#include <dravk_Utilities/ioGate/SetupLevelIOGateSentry.h>
#include <dravk_Utilities/setup/SetupTracker.h>

namespace dravk
{

template <class tLevel, class tSessionType>
class AutoIOGate
{
public:
   typedef typename tLevel::type tLevelType;

   AutoIOGate(nQVBRAL000::tDeviceCore& device, nQVBRAL000::tSession* session,
              const SetupTracker<tLevel>& tracker, tLevelType requiredSetupLevel,
              nQVBRALS100::tStatus& status)
       : _device(device), _session(session), _entered(false)
   {
      QV_RETURN_IF_FATAL(status);
      if (!_device.beginIO(_session, status, nQVBRAL000::tDeviceCore::kWaitForever))
      {
         return;
      }
      _entered = true;
      // The session's check, then the setup level's, as their sentries make them.
      InvalidatableSessionInterface* invalidatable = toInvalidatable(session);
      if (invalidatable != NULL)
      {
         invalidatable->checkValid(status);
      }
      QV_RETURN_IF_FATAL(status);
      if (static_cast<int32_t>(tracker.getCurrentSetupLevel()) <
          static_cast<int32_t>(requiredSetupLevel))
      {
         QVSDBG_ASSERT_MSG(tracker.isFatal(),
                           " Failed - Expected setupTrackerRef to be fatal if requiredSetupLevel "
                           "is not met.");
         status.merge(tracker.getStatus());
      }
   }
   ~AutoIOGate()
   {
      if (_entered)
      {
         _device.endIO(_session);
      }
   }

   bool isEntered() const { return _entered; }

   static InvalidatableSessionInterface* toInvalidatable(nQVBRAL000::tSession* session)
   {
      if (session == NULL)
      {
         return NULL;
      }
      return static_cast<tSessionType*>(session);
   }

private:
   nQVBRAL000::tDeviceCore& _device;
   nQVBRAL000::tSession* _session;
   bool _entered;

   AutoIOGate(const AutoIOGate&) = delete;
   AutoIOGate& operator=(const AutoIOGate&) = delete;
};

// Runs call() behind an IO gate of the session at requiredLevel (see above) and returns its
// result, or refusedResult when the gate refused.
template <class tSessionType, class tLevel, typename Call,
          typename Result = std::invoke_result_t<Call&>>
Result gatedCall(nQVBRAL000::tDeviceCore& device, nQVBRAL000::tSession* session,
                 const SetupTracker<tLevel>& tracker, typename tLevel::type requiredLevel,
                 nQVBRALS100::tStatus& status, std::type_identity_t<Result> refusedResult,
                 Call&& call)
{
   nQVBRALS100::tStatus gateStatus;
   AutoIOGate<tLevel, tSessionType> gate(device, session, tracker, requiredLevel, gateStatus);
   if (gateStatus.isFatal())
   {
      status.merge(gateStatus);
      return refusedResult;
   }
   return call();
}

// The same for a call without a result.
template <class tSessionType, class tLevel, typename Call>
void gatedCall(nQVBRAL000::tDeviceCore& device, nQVBRAL000::tSession* session,
               const SetupTracker<tLevel>& tracker, typename tLevel::type requiredLevel,
               nQVBRALS100::tStatus& status, Call&& call)
{
   nQVBRALS100::tStatus gateStatus;
   AutoIOGate<tLevel, tSessionType> gate(device, session, tracker, requiredLevel, gateStatus);
   if (gateStatus.isFatal())
   {
      status.merge(gateStatus);
      return;
   }
   call();
}

}  // namespace dravk
