// The scoped IO gate of every gated device operation:
//
//    nQVBRALS100::tStatus gateStatus;
//    dravk::AutoIOGate<Level, Session> gate(device, session, tracker, requiredLevel, gateStatus);
//    if (gateStatus.isFatal())
//    {
//       status.merge(gateStatus);
//       return;
//    }
//    ... the work, with the caller's status ...
//
// The checks, in order: the device admits an IO (-52022 while stopped; waits while
// suspended), the session was opened after the last reset (the session's invalid code), set-up
// reached the required level (the status that stopped set-up). The IO ends when the gate goes
// out of scope, whether or not a check refused the call.
//
// tSessionType is the device's session class; it derives from nQVBRAL000::tSession and from
// dravk::InvalidatableSessionInterface.
#pragma once

#include <stddef.h>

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
      if (status.isFatal())
      {
         return;
      }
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

}  // namespace dravk
