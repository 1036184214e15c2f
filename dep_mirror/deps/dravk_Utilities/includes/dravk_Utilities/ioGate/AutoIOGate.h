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
// and does nothing when that status is already fatal.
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
       : _gate(&device, session),
         _sessionSentry(toInvalidatable(session)),
         _setupLevelSentry(tracker, requiredSetupLevel)
   {
      QV_RETURN_IF_FATAL(status);
      _gate.addSentry(&_sessionSentry, status);
      _gate.addSentry(&_setupLevelSentry, status);
      _gate.enter(status);
   }
   virtual ~AutoIOGate() { _gate.leave(); }

   bool isEntered() const { return _gate.isEntered(); }

   static InvalidatableSessionInterface* toInvalidatable(nQVBRAL000::tSession* session)
   {
      if (session == NULL)
      {
         return NULL;
      }
      return static_cast<tSessionType*>(session);
   }

private:
   IOGate _gate;
   InvalidatableSessionIOGateSentry _sessionSentry;
   SetupLevelIOGateSentry<tLevel> _setupLevelSentry;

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
