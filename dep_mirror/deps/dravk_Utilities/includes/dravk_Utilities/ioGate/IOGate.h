// An IO gate: one call counted as one IO on the device for as long as the gate is entered,
// and refused before any work when a sentry says so.
//
// enter() begins the IO on the device for the session (waiting while the device's IO is
// suspended, refused with kStatusIOStopped while it is stopped) and then runs the sentries in the
// order they were added, with the same status, so the first refusal is the one reported.
// A gate is entered once the device admitted the IO, even when a sentry then refuses;
// leave() ends that IO. The owner calls leave() before the gate is destroyed.
#pragma once

#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/quarks/status/status.h>

#include <dravk_Utilities/ioGate/IOGateSentryInterface.h>

namespace dravk
{

class IOGate
{
public:
   // session may be null (the IO is then counted on the device only).
   IOGate(nQVBRAL000::tDeviceCore* device, nQVBRAL000::tSession* session);
   virtual ~IOGate();

   // A gate holds its sentries inline (a gated call allocates nothing): the session's and
   // the setup level's.
   static constexpr uint32_t kSentryCapacity = 2;

   // Appends a sentry (not owned); kStatusMemoryFull when the gate holds kSentryCapacity.
   void addSentry(IOGateSentryInterface* sentry, nQVBRALS100::tStatus& status);
   // Begins the IO and runs the sentries; nothing when the status is fatal on entry.
   void enter(nQVBRALS100::tStatus& status);
   // Ends the IO when the gate was entered. Call it once.
   void leave();

   bool isEntered() const { return _entered; }

private:
   nQVBRAL000::tDeviceCore* _device;
   nQVBRAL000::tSession* _session;
   bool _entered;
   IOGateSentryInterface* _sentries[kSentryCapacity];
   uint32_t _sentryCount;

   IOGate(const IOGate&) = delete;
   IOGate& operator=(const IOGate&) = delete;
};

}  // namespace dravk
