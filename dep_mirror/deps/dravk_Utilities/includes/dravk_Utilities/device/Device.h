// The device template with setup levels: between the PCI device and the board device.
//
// It turns the device core's PnP operations into a staged set-up and tear-down measured in
// setup levels, serialises tear-down, reset and session close on one reset mutex, counts
// resets so that sessions opened before a reset are refused, and implements the reset call.
// The concrete work is left to eight hooks (slots 34 to 41) that the board device implements:
//
//    onSetUp             set up towards tracker's target, advance the tracker after each
//                        level, report every failure into the tracker's status
//    onPostStart         work after a completed start
//    onTearDown          undo whatever set-up created, so a later set-up starts from nothing
//    onCreateSession     the session object of one open (null with an error on failure)
//    onCleanupSession    clean up after one session and free it
//    onRegisterProperties  append the device's property records (appendDeviceProperty)
//    onSuspendIOProcessing true vetoes a suspension (default: vetoable and sessions open)
//    onResumeIOProcessing  work before IO resumes (default: nothing)
//
// Locking: stop, power suspend, reset, session close and IO suspension run their hooks under
// the recursive reset mutex; start and power restore do not take it (they run while IO is
// stopped or suspended). A suspension that arrives while a reset runs (a removal) therefore
// waits for the reset to finish, and the reset resumes IO only if IO is still suspended, so
// it never undoes a stop. A reset never waits for suspended IO with the mutex held.
//
// tBase is nQVBRAL000::tPCIDevice (constructed from a description and a status); tLevel the
// setup-level type; tSessionType the session class (derived from nQVBRAL000::tSession and
// dravk::InvalidatableSessionInterface); tCustomParameters the block a reset may carry.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/protons/driver/tProperty.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvbral/quarks/time/time.h>
#include <qvhtl/Vector.h>
#include <qvoxm/heap.h>
#include <yelt/poller/Poller.h>

#include <dravk_Utilities/ioGate/AutoIOGate.h>
#include <dravk_Utilities/setup/SetupTracker.h>

namespace dravk
{

// Intervals of the IO drain of a reset, in microseconds.
constexpr uint64_t kResetDrainInitialInterval = 1000;
constexpr uint64_t kResetDrainMaximumInterval = 10000;

template <class tBase, class tLevel, class tSessionType, class tCustomParameters>
class Device : public tBase
{
public:
   typedef SetupTracker<tLevel> tSetupTracker;
   typedef typename tLevel::type tLevelType;
   typedef nQVBRAL000::tDeviceCore::tSuspendReason tSuspendReason;

   // drainTimeoutCode: the time-out code of the reset's IO drain (which has no deadline, so
   // it is never reported). kStatusMemoryFull when the reset mutex or a list cannot be created.
   Device(const nQVBRAL000::tPCIDeviceDescription& description, int32_t drainTimeoutCode,
          nQVBRALS100::tStatus& status)
       : tBase(description, status), _drainTimeoutCode(drainTimeoutCode), _resetCounter(0)
   {
      _setupTracker.restart(tLevel::highest());
      _resetMutex.create(status);
      if (status.isNotFatal())
      {
         _deviceProperties.append(NULL, status);
      }
      if (status.isNotFatal())
      {
         _deviceInterfaces.append(NULL, status);
      }
   }
   ~Device() override { _resetMutex.destroy(); }

   // ---- slots 2 to 17 ----

   nQVBRAL000::tDeviceInterface** getDeviceInterfaces() override
   {
      return _deviceInterfaces.empty() ? NULL : &_deviceInterfaces[0];
   }
   nQVBRAL000::tProperty** getDeviceProperties() override
   {
      return _deviceProperties.empty() ? NULL : &_deviceProperties[0];
   }

   // Creates a session behind a level-0 gate without a session: it waits while IO is
   // suspended (a reset) and fails with kStatusIOStopped while the device is stopped.
   nQVBRAL000::tSession* open(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              nQVBRAL000::tDeviceInterface* deviceInterface,
                              nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, NULL);
      return gatedCall<tSessionType>(
          *this, NULL, _setupTracker, tLevelType(0), status,
          static_cast<nQVBRAL000::tSession*>(NULL),
          [&] { return onCreateSession(eventDescriptor, deviceInterface, status); });
   }

   void closeAndFreeSession(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            nQVBRAL000::tSession* session) override
   {
      nQVBRAL000::tMutexGuard lock(_resetMutex);
      onCleanupSession(eventDescriptor, session);
   }

   // Sets up to the highest level, registers the properties and lets IO run. Set-up failures
   // stay in the tracker: the device starts at whatever level set-up reached.
   void start(const nQVBRAL000::tEventDescriptor& eventDescriptor,
              nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      _setupTracker.restart(tLevel::highest());
      onSetUp(eventDescriptor, NULL, _setupTracker);
      nQVBRALS100::tStatus propertiesStatus;
      _deviceProperties.clear();
      _deviceProperties.append(NULL, propertiesStatus);
      onRegisterProperties(propertiesStatus);
      onPostStart();
      this->setIOState(nQVBRAL000::tDeviceCore::kIOStateRunning);
      this->signalIOStateEvent();
   }

   // A stop ends IO for good. A device whose IO was only suspended (a power suspension before
   // the removal) stops it first: callers waiting at the gate fail with kStatusIOStopped now,
   // and a reset among them gives back the reset mutex that the tear-down takes.
   void stop(const nQVBRAL000::tEventDescriptor& eventDescriptor) override
   {
      if (this->getIOState() == nQVBRAL000::tDeviceCore::kIOStateSuspended)
      {
         this->setIOState(nQVBRAL000::tDeviceCore::kIOStateStopped);
         this->signalIOStateEvent();
      }
      tearDownUnderResetMutex();
   }

   bool suspendIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            tSuspendReason reason, bool vetoable) override
   {
      nQVBRAL000::tMutexGuard lock(_resetMutex);
      if (onSuspendIOProcessing(eventDescriptor, reason, vetoable))
      {
         return false;
      }
      if (reason > nQVBRAL000::tDeviceCore::kSuspendReasonRemove)
      {
         this->setIOState(nQVBRAL000::tDeviceCore::kIOStateSuspended);
      }
      else
      {
         this->setIOState(nQVBRAL000::tDeviceCore::kIOStateStopped);
         this->signalIOStateEvent();
      }
      this->cancelAllAsyncIO();
      return true;
   }

   void resumeIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor) override
   {
      onResumeIOProcessing(eventDescriptor);
      this->setIOState(nQVBRAL000::tDeviceCore::kIOStateRunning);
      this->signalIOStateEvent();
   }

   void suspendPower(const nQVBRAL000::tEventDescriptor& eventDescriptor) override
   {
      tearDownUnderResetMutex();
   }

   void restorePower(const nQVBRAL000::tEventDescriptor& eventDescriptor) override
   {
      _setupTracker.restart(tLevel::highest());
      onSetUp(eventDescriptor, NULL, _setupTracker);
   }

   // ---- slots 34 to 41: the hooks ----

   virtual void onSetUp(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                        const tCustomParameters* parameters, tSetupTracker& tracker) = 0;
   virtual void onPostStart() = 0;
   virtual void onTearDown() = 0;
   virtual nQVBRAL000::tSession* onCreateSession(
       const nQVBRAL000::tEventDescriptor& eventDescriptor,
       nQVBRAL000::tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status) = 0;
   virtual void onCleanupSession(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                 nQVBRAL000::tSession* session) = 0;
   virtual void onRegisterProperties(nQVBRALS100::tStatus& status) = 0;
   virtual bool onSuspendIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      tSuspendReason reason, bool vetoable)
   {
      return vetoable && this->getSessionCount() != 0;
   }
   virtual void onResumeIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor) {}

   // ---- set-up and reset ----

   // Sets up towards level (below the level count; more is a programming error). A non-null
   // customParameters is the user-space address of a parameter block, copied in whole before
   // the hook runs; a copy that fails leaves its error in the tracker and runs no hook. Level
   // 0 is reached at once: no hook runs.
   void setUp(const nQVBRAL000::tEventDescriptor& eventDescriptor, unsigned int level,
              void* customParameters, tSetupTracker& tracker)
   {
      const tLevelType target = tLevel::fromValue(level);
      tracker.restart(target);
      QV_RETURN_IF_FATAL(tracker);
      if (customParameters == NULL)
      {
         onSetUp(eventDescriptor, NULL, tracker);
         return;
      }
      tCustomParameters parameters;
      nQVOXM240_memSet(&parameters, 0, sizeof(parameters));
      nQVBRAL000::tUserBuffer buffer(reinterpret_cast<uintptr_t>(customParameters),
                                     sizeof(tCustomParameters));
      buffer.read(0, &parameters, sizeof(tCustomParameters), tracker.getStatus());
      QV_RETURN_IF_FATAL(tracker);
      onSetUp(eventDescriptor, &parameters, tracker);
   }

   // The reset call: under the reset mutex and behind a level-0 gate of the calling session,
   // suspends IO, waits until the reset's own IO is the only one, invalidates every open session,
   // tears down and sets up again to level. The tracker's status is merged into status: below the
   // highest level that is kStatusSetupLevelReached, or the error of the task that failed.
   //
   // While the device's IO is suspended by a power transition, the reset waits for it to run
   // again without holding the reset mutex: a power-down tears down under that mutex with IO
   // still suspended, and a close takes it too, so a reset that held it while it waited at its
   // gate would keep both waiting until the resume (the power-down for good). Every suspension
   // of IO takes the reset mutex, so once the reset holds the mutex and finds IO running, its
   // gate admits it or refuses it (kStatusIOStopped) without waiting.
   void reset(const nQVBRAL000::tEventDescriptor& eventDescriptor, unsigned int level,
              void* customParameters, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      for (;;)
      {
         if (!waitWhileIOSuspended(status))
         {
            return;
         }
         nQVBRAL000::tMutexGuard lock(_resetMutex);
         if (this->getIOState() != nQVBRAL000::tDeviceCore::kIOStateSuspended)
         {
            gatedCall<tSessionType>(
                *this, eventDescriptor.getSession(), _setupTracker, tLevelType(0), status,
                [&] { resetBehindGate(eventDescriptor, level, customParameters, status); });
            return;
         }
         // Suspended again between the wait and the mutex: wait again without it.
      }
   }

   // ---- access ----

   const tSetupTracker& getSetupTracker() const { return _setupTracker; }
   tLevelType getCurrentSetupLevel() const { return _setupTracker.getCurrentSetupLevel(); }
   // The counter that sessions snapshot (ResetInvalidatableSession).
   const volatile uint32_t* getResetCounter() const { return &_resetCounter; }
   uint32_t getResetCount() const { return qvatomicop::load(&_resetCounter); }
   int32_t getDrainTimeoutCode() const { return _drainTimeoutCode; }

protected:
   // Appends an interface in front of the list's terminator (the derived constructor does
   // this); kStatusMemoryFull when the list cannot grow.
   void appendDeviceInterface(nQVBRAL000::tDeviceInterface* deviceInterface,
                              nQVBRALS100::tStatus& status)
   {
      insertBeforeTerminator(_deviceInterfaces, deviceInterface, status);
   }
   // Appends a property in front of the list's terminator (onRegisterProperties does this).
   void appendDeviceProperty(nQVBRAL000::tProperty* property, nQVBRALS100::tStatus& status)
   {
      insertBeforeTerminator(_deviceProperties, property, status);
   }
   nQVBRAL000::tMutex& getResetMutex() { return _resetMutex; }

private:
   template <class T>
   static void insertBeforeTerminator(qvhtl::Vector<T*>& list, T* element,
                                      nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (list.empty())
      {
         list.append(NULL, status);
      }
      list.insert(list.end() - 1, element, status);
   }

   // The reset behind its gate: suspends IO, drains it, invalidates the sessions, tears down
   // and sets up again, then lets IO run again.
   void resetBehindGate(const nQVBRAL000::tEventDescriptor& eventDescriptor, unsigned int level,
                        void* customParameters, nQVBRALS100::tStatus& status)
   {
      this->suspendIOProcessing(eventDescriptor, nQVBRAL000::tDeviceCore::kSuspendReasonReset,
                                false);
      yelt::Poller<
          nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise> >
          drainPoller(kResetDrainInitialInterval, kResetDrainMaximumInterval, _drainTimeoutCode,
                      NULL);
      nQVBRALS100::tStatus drainStatus;
      drainPoller.waitForValueNoStatus(this->getIOCounter(),
                                       &qvatomicop::Integer<uint32_t>::getValue, 1u, 0xFFFFFFFFu,
                                       drainStatus);
      qvatomicop::increment(&_resetCounter);
      onTearDown();
      setUp(eventDescriptor, level, customParameters, _setupTracker);
      status.merge(_setupTracker.getStatus());
      // A removal stops IO; it waits on the reset mutex, so IO is still suspended here unless
      // a hook stopped it, and then it stays stopped.
      if (this->getIOState() == nQVBRAL000::tDeviceCore::kIOStateSuspended)
      {
         this->resumeIOProcessing(eventDescriptor);
      }
   }

   // Waits, holding nothing, until the device's IO is no longer suspended. False, with the
   // refusal (kStatusIOStopped, or an interrupted wait) merged into status, when IO stopped.
   bool waitWhileIOSuspended(nQVBRALS100::tStatus& status)
   {
      nQVBRALS100::tStatus waitStatus;
      if (!this->beginIO(NULL, waitStatus, nQVBRAL000::tDeviceCore::kWaitForever))
      {
         status.merge(waitStatus);
         return false;
      }
      this->endIO(NULL);
      return true;
   }

   void tearDownUnderResetMutex()
   {
      nQVBRAL000::tMutexGuard lock(_resetMutex);
      qvatomicop::increment(&_resetCounter);
      onTearDown();
   }

   int32_t _drainTimeoutCode;
   tSetupTracker _setupTracker;
   qvhtl::Vector<nQVBRAL000::tDeviceInterface*> _deviceInterfaces;
   qvhtl::Vector<nQVBRAL000::tProperty*> _deviceProperties;
   nQVBRAL000::tMutex _resetMutex;
   alignas(4) volatile uint32_t _resetCounter;
};

}  // namespace dravk
