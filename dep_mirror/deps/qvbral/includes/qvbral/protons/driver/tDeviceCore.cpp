// The device core: PnP state machine, IO admission, sessions and asynchronous IO.

#include <qvbral/protons/driver/tDeviceCore.h>

#include <qvbral/protons/driver/coreEvents.h>
#include <qvbral/protons/driver/tAsyncIO.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

// ---------------------------------------------------------------- construction

tDeviceCore::tDeviceCore(nQVBRALS100::tStatus& status)
    : _asyncIOLock(NULL),
      _pnpState(kPnPStateNotStarted),
      _previousPnPState(kPnPStateNotStarted),
      sessionCount(0),
      ioCount(0),
      _drainWaiters(0),
      _ioState(kIOStateStopped),
      _powerRestore(true),
      _dmaConfiguration()
{
   if (status.isNotFatal())
   {
      _asyncIOLock = nQVOXM100_createSpinLock();
      if (_asyncIOLock == NULL)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
   }
   // The count of 1 is the unit the event holds while nobody waits, so a first drain with no IO
   // running passes at once.
   coreEvents::createCountingEvent(&_drainEvent, 1, status);
   nQVBRAL200_listInitializeNode(&_asyncIOList);
   coreEvents::createCountingEvent(&_ioStateEvent, 1, status);
}

// Every session has to be closed and every asynchronous IO completed by now. The assertions check
// both before the lock and the events go.
tDeviceCore::~tDeviceCore()
{
   QVSDBG_ASSERT_MSG(sessionCount.getValue() == 0,
                     "~tDeviceCore(): device: %p but there's still %d sessions outstanding",
                     static_cast<void*>(this), static_cast<int>(sessionCount.getValue()));
   nQVBRAL200_destroySemEvent(&_ioStateEvent);
   QVSDBG_ASSERT_TEXT(!nQVBRAL200_listNodeIsAttached(&_asyncIOList), "ASSERT(!isAttached())");
   nQVBRAL200_destroySemEvent(&_drainEvent);
   // Null when the status was already fatal at construction or the lock could not be created.
   if (_asyncIOLock != NULL)
   {
      nQVOXM100_destroySpinLock(_asyncIOLock);
      _asyncIOLock = NULL;
   }
}

// ---------------------------------------------------------------- default operations

tDeviceInterface** tDeviceCore::getDeviceInterfaces()
{
   // Null means the device has no interfaces; the register, unregister and notify methods of
   // tDevice then do nothing.
   return NULL;
}

tProperty** tDeviceCore::getDeviceProperties()
{
   return NULL;
}

tSession* tDeviceCore::open(const tEventDescriptor&, tDeviceInterface*,
                            nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   return NULL;
}

void tDeviceCore::abortSessionIO(const tEventDescriptor& eventDescriptor)
{
   tSession* session = eventDescriptor.getSession();
   if (session == NULL)
   {
      return;
   }
   // The flag is set before the walk, so startAsyncIO refuses new IO of this session while the
   // listed ones are cancelled. The lock is released in between because cancelSessionAsyncIO takes
   // it itself.
   acquireAsyncIOLock();
   session->_aborting = true;
   releaseAsyncIOLock();
   cancelSessionAsyncIO(session);
}

void tDeviceCore::closeAndFreeSession(const tEventDescriptor&, tSession*)
{
   qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(false)",
                              "You have implemented open() for your device but have not "
                              "implemented closeAndFreeSession()\n");
}

uint64_t tDeviceCore::read(const tEventDescriptor&, tUserBuffer&, nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   return 0;
}

uint64_t tDeviceCore::write(const tEventDescriptor&, tUserBuffer&, nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   return 0;
}

uint64_t tDeviceCore::deviceIOControl(const tEventDescriptor&, uint32_t, tUserBuffer&, tUserBuffer&,
                                      nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   return 0;
}

void tDeviceCore::mmap(const tEventDescriptor&, tUserMemoryMap&, nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

void tDeviceCore::munmap(const tEventDescriptor&, tUserMemoryMap&) {}

// Succeeds by leaving the status alone. It does not touch the IO state, which the constructor set
// to stopped, so IO is refused until something sets it running.
void tDeviceCore::start(const tEventDescriptor&, nQVBRALS100::tStatus&) {}

void tDeviceCore::stop(const tEventDescriptor&) {}

bool tDeviceCore::suspendIOProcessing(const tEventDescriptor&, tSuspendReason reason,
                                      bool isVetoable)
{
   // An open session vetoes a suspension that may be vetoed. Nothing has changed at this point, so
   // the device simply carries on.
   if (isVetoable && qvatomicop::load(&sessionCount) != 0)
   {
      return false;
   }
   // Reasons above kSuspendReasonRemove are taken as temporary: callers of beginIO wait at the
   // gate. For the others IO is refused outright.
   if (reason > kSuspendReasonRemove)
   {
      setIOState(kIOStateSuspended);
   }
   else
   {
      setIOState(kIOStateStopped);
      // Wakes threads that an earlier suspension left at the gate; they read the stopped state and
      // return kStatusIOStopped. The suspended branch needs no signal, since its waiters should go
      // on waiting.
      signalIOStateEvent();
   }
   // Done after the state change, so tryBeginIO refuses new asynchronous IO while the listed ones
   // are cancelled. This does not wait for IO still running; the state machine drains it in its
   // next step.
   cancelAllAsyncIO();
   return true;
}

void tDeviceCore::resumeIOProcessing(const tEventDescriptor&)
{
   // The state has to change before the signal, or a woken thread could still read suspended, use
   // up the unit and go back to sleep.
   setIOState(kIOStateRunning);
   signalIOStateEvent();
}

void tDeviceCore::suspendPower(const tEventDescriptor&) {}

void tDeviceCore::restorePower(const tEventDescriptor&) {}

void tDeviceCore::enterNotPresent(const tEventDescriptor&)
{
   setIOState(kIOStateStopped);
   signalIOStateEvent();
}

void tDeviceCore::createIONotifier(const tEventDescriptor&, uint32_t, const tIONotifierParams&,
                                   nQVBRALS100::tStatus& status)
{
   qvsdbg_printf("Please implement createIONotifier() for your tDevice subclass.\n");
   qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(false)");
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

void tDeviceCore::destroyIONotifier(const tEventDescriptor&, uint32_t)
{
   qvsdbg_printf("Please implement destroyIONotifier() for your tDevice subclass.\n");
   qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(false)");
}

void tDeviceCore::configureDMA(tDMAConfiguration::tDMAType type, nQVBRALS100::tStatus& status)
{
   // A fatal status leaves the earlier configuration in place.
   QV_RETURN_IF_FATAL(status);
   _dmaConfiguration.setDMAType(type);
   _dmaConfiguration.setDeviceDescription(NULL);
}

// ---------------------------------------------------------------- IO admission

void tDeviceCore::undoIOCount()
{
   // Shared by endIO and by an admission that is taken back. Only the decrement that reaches 0
   // checks for waiters.
   if (qvatomicop::decrement(&ioCount) == 0)
   {
      coreEvents::signalIfWaited(&_drainEvent, _drainWaiters);
   }
}

// Counts first and then checks the state again. A suspension does the opposite, changing the state
// and then reading the count, so either the drain sees this IO or this IO sees the new state.
// Without the second read an IO could slip in after the drain had finished.
bool tDeviceCore::admitWhileRunning(tSession* session)
{
   // The early read turns callers away without touching the shared counter.
   if (qvatomicop::load(&_ioState) != kIOStateRunning)
   {
      return false;
   }
   qvatomicop::increment(&ioCount);
   if (qvatomicop::load(&_ioState) != kIOStateRunning)
   {
      // The state changed between the two reads: undo; the caller follows the new state.
      undoIOCount();
      return false;
   }
   // The session is counted only once admission is certain, so taking it back never involves the
   // session.
   if (session != NULL)
   {
      qvatomicop::increment(&session->sessionIOCount);
   }
   return true;
}

bool tDeviceCore::beginIO(tSession* session, nQVBRALS100::tStatus& status, uint32_t timeout)
{
   // A running device admits at once; anything else takes the waiting loop, kept out of line
   // so that the common case carries none of its frame.
   if (status.isNotFatal() && admitWhileRunning(session))
   {
      return true;
   }
   return beginIOWaiting(session, status, timeout);
}

// Loops until the IO is admitted, the device is stopped or the status is fatal. The timeout is
// passed to each wait afresh, so it does not bound the total time.
bool tDeviceCore::beginIOWaiting(tSession* session, nQVBRALS100::tStatus& status,
                                 uint32_t timeout)
{
   for (;;)
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      if (admitWhileRunning(session))
      {
         return true;
      }
      // If the device has started running since the failed admission, neither branch below applies
      // and the loop simply tries again.
      const uint32_t state = qvatomicop::load(&_ioState);
      if (state == kIOStateStopped)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusIOStopped);
         return false;
      }
      if (state == kIOStateSuspended)
      {
         // A wake-up only prompts another look at the state. The event may hold a unit left from
         // before the suspension: the first waiter consumes it, finds the device still suspended,
         // passes nothing on and waits again.
         nQVBRAL200_semEventWait(&_ioStateEvent, timeout, true, &status);
         QV_RETURN_VALUE_IF_FATAL(status, false);
         // Pass the wake-up on, so that every waiting thread sees the new state.
         if (qvatomicop::load(&_ioState) != kIOStateSuspended)
         {
            nQVBRAL200_signalEvent(&_ioStateEvent);
         }
      }
   }
}

// Never waits at the gate, so a suspended device gives kStatusIOStopped here just as a stopped one
// does. startAsyncIO relies on this.
bool tDeviceCore::tryBeginIO(tSession* session, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (admitWhileRunning(session))
   {
      return true;
   }
   QV_SET_STATUS(status, nQVBRALS100::kStatusIOStopped);
   return false;
}

// Takes the session that was given at admission. The session is counted down first and the device
// last, because a drain that sees the device's count at 0 may let the device be stopped.
void tDeviceCore::endIO(tSession* session)
{
   if (session != NULL)
   {
      // The session must not be touched after this call: its closer may free it as soon as the
      // count is 0.
      coreEvents::countDown(&session->_drainEvent, session->sessionIOCount);
   }
   undoIOCount();
}

// Does not itself keep new IO out. The IO state has to have left running first, or fresh
// admissions can keep the count above 0.
void tDeviceCore::waitForIODrain(bool interruptible, nQVBRALS100::tStatus& status, uint32_t timeout)
{
   coreEvents::waitForDrain(&_drainEvent, ioCount, _drainWaiters, timeout, interruptible, status);
}

void tDeviceCore::signalIOStateEvent()
{
   nQVBRAL200_signalEvent(&_ioStateEvent);
}

void tDeviceCore::acquireAsyncIOLock()
{
   nQVOXM100_acquireSpinLockDPC(_asyncIOLock);
}

void tDeviceCore::releaseAsyncIOLock()
{
   nQVOXM100_releaseSpinLockDPC(_asyncIOLock);
}

// ---------------------------------------------------------------- PnP state machine

const char* tDeviceCore::getPnPStateName(int32_t state)
{
   switch (state)
   {
      case kPnPStateNotStarted:
         return "kPnPStateNotStarted";
      case kPnPStateReady:
         return "kPnPStateReady";
      case kPnPStateIOSuspended:
         return "kPnPStateIOSuspended";
      case kPnPStateSleep:
         return "kPnPStateSleep";
      case kPnPStateNotPresent:
         return "kPnPStateNotPresent";
      default:
         return "invalid";
   }
}

// Moves one state per pass until the target is reached. From ready to not present it goes through
// IO suspended and not started; from sleep to ready it goes through IO suspended. It returns false
// on a veto or a failed start, and the device then stays in the last state it reached. A veto by
// itself sets no error in the status.
bool tDeviceCore::commonChangePnPState(const tEventDescriptor& eventDescriptor,
                                       tPnPState targetState, tSuspendReason reason,
                                       bool isVetoable, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   for (;;)
   {
      const int32_t current = _pnpState;
      if (current == targetState)
      {
         return true;
      }
      int32_t next = current;
      switch (current)
      {
         case kPnPStateNotStarted:
            // A device that was never started, or has been stopped, can go straight to not
            // present. Any other target means starting it first, even when that target is sleep.
            if (targetState == kPnPStateNotPresent)
            {
               QVSDBG_ASSERT_MSG(ioCount.getValue() == 0,
                                 "commonChangePnPState(): switching to kPnPStateNotPresent on "
                                 "device: %p but there's still %d IO outstanding",
                                 static_cast<void*>(this), static_cast<int>(ioCount.getValue()));
               enterNotPresent(eventDescriptor);
               next = kPnPStateNotPresent;
            }
            else
            {
               start(eventDescriptor, status);
               // Returns before the state is written, so a failed start leaves the device not
               // started.
               QV_RETURN_VALUE_IF_FATAL(status, false);
               next = kPnPStateReady;
            }
            break;

         case kPnPStateReady:
            if (!suspendIOProcessing(eventDescriptor, reason, isVetoable))
            {
               if (!isVetoable)
               {
                  QVSDBG_ASSERT_MSG(isVetoable == true,
                                    "commonChangePnPState(): suspendIOProcessing() on device: %p "
                                    "returned false although it's not vetoable",
                                    static_cast<void*>(this));
               }
               return false;
            }
            next = kPnPStateIOSuspended;
            break;

         case kPnPStateIOSuspended:
            if (targetState == kPnPStateReady)
            {
               resumeIOProcessing(eventDescriptor);
               next = kPnPStateReady;
            }
            else if (targetState == kPnPStateSleep)
            {
               // Power may go only when no IO is left that could still use the device. The wait
               // has no time limit and cannot be interrupted.
               waitForIODrain(false, status, kWaitForever);
               suspendPower(eventDescriptor);
               next = kPnPStateSleep;
            }
            else
            {
               // Reached for the targets not started and not present. IO has to drain before
               // stop(), and for removal the next pass goes on from not started.
               waitForIODrain(false, status, kWaitForever);
               stop(eventDescriptor);
               next = kPnPStateNotStarted;
            }
            break;

         // Leads only to IO suspended, whatever the target. A removal during sleep therefore
         // restores power before stop() runs.
         case kPnPStateSleep:
            restorePower(eventDescriptor);
            next = kPnPStateIOSuspended;
            break;

         // No transition leaves kPnPStateNotPresent. The one request it can satisfy is for that
         // same state, which the check at the top answers.
         default:
            qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(false)",
                                       "commonChangePnPState() for device: %p called while "
                                       "current state is %d",
                                       static_cast<void*>(this), static_cast<int>(current));
      }
      // Holds the state before the latest step, not the one the walk began in. After a walk from
      // ready to not present it reads kPnPStateNotStarted.
      _previousPnPState = current;
      _pnpState = next;
   }
}

// ---------------------------------------------------------------- sessions

tSession* tDeviceCore::openSession(const tEventDescriptor& eventDescriptor,
                                   tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status)
{
   tSession* session = open(eventDescriptor, deviceInterface, status);
   if (status.isNotFatal() && session == NULL)
   {
      qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__,
                                 "ASSERT(status.isFatal() || (session != NULL))",
                                 "device->open() succeed but returned NULL session.");
   }
   // Only a successful open is counted, so closeSession must be called for exactly those sessions.
   // The count is what lets suspendIOProcessing veto.
   if (status.isNotFatal())
   {
      qvatomicop::increment(&sessionCount);
   }
   return session;
}

void tDeviceCore::closeSession(const tEventDescriptor& eventDescriptor, tSession* session)
{
   // Waits until the session's last IO has ended. With two running, the count becomes 0x80000002,
   // and the decrement that gives 0x80000000 wakes the closer. There is no time limit, so IO that
   // does not end by itself has to be cancelled beforehand, for instance through abortSessionIO.
   coreEvents::waitForZero(&session->_drainEvent, session->sessionIOCount);
   qvatomicop::decrement(&sessionCount);
   closeAndFreeSession(eventDescriptor, session);
}

// ---------------------------------------------------------------- asynchronous IO

void tDeviceCore::startAsyncIO(tAsyncIO& asyncIO, tSession* session, nQVBRALS100::tStatus& status)
{
   // Takes no lock itself, although it reads the abort flag and changes lists that the cancel
   // walks traverse under the asynchronous IO lock. The caller therefore has to hold that lock.
   QV_RETURN_IF_FATAL(status);
   if (session != NULL && session->_aborting)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusIOAborting);
      return;
   }
   // The admission counts the IO on the device and the session, and both counts stay up until
   // completeAsyncIO calls endIO.
   if (!tryBeginIO(session, status))
   {
      return;
   }
   if (asyncIO._state != tAsyncIO::kStateUnused)
   {
      qvsdbg_assertFailedMessage(
          QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(state == kStateUnused)",
          "IO (%p) start() called while state == %d, expected: %d", static_cast<void*>(&asyncIO),
          static_cast<int>(asyncIO._state), static_cast<int>(tAsyncIO::kStateUnused));
   }
   asyncIO._state = tAsyncIO::kStateBusy;
   asyncIO._device = this;
   asyncIO._session = session;
   // The object can be used again after completion, so the marks and status of its previous run
   // are cleared.
   asyncIO._cancelRequested = false;
   asyncIO._skipCancel = false;
   asyncIO._status.clear();
   // The IO is busy but not yet on either list here. The callback must not complete it, or the
   // insertions below would list a finished IO.
   asyncIO.startCallback();
   nQVBRAL200_listInsertTail(&_asyncIOList, &asyncIO._deviceLink.node);
   if (session != NULL)
   {
      nQVBRAL200_listInsertTail(&session->_asyncIOList, &asyncIO._sessionLink.node);
   }
}

// Like startAsyncIO it changes the lists without locking; the cancel paths call it with the lock
// held.
void tDeviceCore::completeAsyncIO(tAsyncIO& asyncIO)
{
   // An IO without a session was never put on a session list, hence the check before detaching.
   if (nQVBRAL200_listNodeIsAttached(&asyncIO._sessionLink.node))
   {
      nQVBRAL200_listDetachNode(&asyncIO._sessionLink.node);
   }
   if (nQVBRAL200_listNodeIsAttached(&asyncIO._deviceLink.node))
   {
      nQVBRAL200_listDetachNode(&asyncIO._deviceLink.node);
   }
   if (asyncIO._state != tAsyncIO::kStateBusy)
   {
      qvsdbg_assertFailedMessage(
          QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT(state == kStateBusy)",
          "IO (%p) complete() called while state == %d, expected: %d", static_cast<void*>(&asyncIO),
          static_cast<int>(asyncIO._state), static_cast<int>(tAsyncIO::kStateBusy));
   }
   asyncIO._state = tAsyncIO::kStateUnused;
   // Runs with the IO already off the lists and marked unused. The callback must keep the object
   // alive, since its session is read from it on the next line.
   asyncIO.completeCallback(NULL);
   tDeviceCore::endIO(asyncIO._session);
}

void tDeviceCore::cancelOneAsyncIO(tAsyncIO& asyncIO)
{
   // Each start gets at most one cancel() call. A second walk skips an IO that was asked before
   // and is still finishing.
   if (asyncIO._state != tAsyncIO::kStateBusy || asyncIO._cancelRequested || asyncIO._skipCancel)
   {
      return;
   }
   const bool completeNow = asyncIO.cancel();
   // Set after the call, so isCancelRequested() still reads false inside cancel().
   asyncIO._cancelRequested = true;
   // The state is read again because cancel() may have completed the IO itself. If cancel()
   // returns false, the IO stays listed and busy until it is completed elsewhere.
   if (completeNow && asyncIO._state == tAsyncIO::kStateBusy)
   {
      completeAsyncIO(asyncIO);
   }
}

// The lock is held for the whole walk, including each cancel() and completeCallback(), so neither
// may take it again.
void tDeviceCore::cancelAllAsyncIO()
{
   acquireAsyncIOLock();
   nQVBRAL200_tListNode* node = _asyncIOList.next;
   while (node != &_asyncIOList)
   {
      // Read before the cancel, since completing the IO detaches its node. The list is circular
      // with the head as its end mark, so an empty list ends the loop at once.
      nQVBRAL200_tListNode* next = node->next;
      cancelOneAsyncIO(*tAsyncIO::fromNode(node));
      node = next;
   }
   releaseAsyncIOLock();
}

void tDeviceCore::cancelSessionAsyncIO(tSession* session)
{
   if (session == NULL)
   {
      return;
   }
   acquireAsyncIOLock();
   // Walks only this session's IO. A completion here also takes the IO off the device's list, and
   // both lists are covered by the same device lock.
   nQVBRAL200_tListNode* node = session->_asyncIOList.next;
   while (node != &session->_asyncIOList)
   {
      nQVBRAL200_tListNode* next = node->next;
      cancelOneAsyncIO(*tAsyncIO::fromNode(node));
      node = next;
   }
   releaseAsyncIOLock();
}

void tDeviceCore::cancelAsyncIO(tAsyncIO& asyncIO)
{
   acquireAsyncIOLock();
   cancelOneAsyncIO(asyncIO);
   releaseAsyncIOLock();
}

// ---------------------------------------------------------------- tAsyncIO

tAsyncIO::tAsyncIO()
    : _status(),
      _device(NULL),
      _session(NULL),
      _state(kStateUnused),
      _cancelRequested(false),
      _skipCancel(false)
{
   // Both nodes begin detached, which completeAsyncIO tests before removing them. The owner
   // pointers let the cancel walks get from a node back to its IO.
   nQVBRAL200_listInitializeNode(&_deviceLink.node);
   _deviceLink.owner = this;
   nQVBRAL200_listInitializeNode(&_sessionLink.node);
   _sessionLink.owner = this;
}

tAsyncIO::~tAsyncIO() {}

void tAsyncIO::startCallback() {}

void tAsyncIO::completeCallback(void*) {}

// ---------------------------------------------------------------- tSession

tSession::tSession(tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status)
    : _deviceInterface(deviceInterface), sessionIOCount(0), _aborting(false)
{
   nQVBRAL200_listInitializeNode(&_asyncIOList);
   // Starts with the one unit that waitForZero takes before it announces the closer.
   coreEvents::createCountingEvent(&_drainEvent, 1, status);
}

tSession::~tSession()
{
   // closeSession has already waited for this count to reach 0, so an IO still counted means the
   // session was freed by another path.
   QVSDBG_ASSERT(sessionIOCount.getValue() == 0);
   nQVBRAL200_destroySemEvent(&_drainEvent);
   QVSDBG_ASSERT_TEXT(!nQVBRAL200_listNodeIsAttached(&_asyncIOList), "ASSERT(!isAttached())");
}

tDeviceCore* tSession::getDevice() const
{
   return _deviceInterface != NULL ? _deviceInterface->getDevice() : NULL;
}

// ---------------------------------------------------------------- tDeviceInterface

uint64_t tDeviceInterface::decodeIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                                           uint64_t inputAddress, uint64_t inputSize,
                                           uint64_t outputAddress, uint64_t outputSize,
                                           nQVBRALS100::tStatus& status)
{
   // The two buffers live only for this call, so the device's handler must not keep references to
   // them. No IO is admitted here either; counting it is left to the caller.
   tUserBuffer inBuffer(inputAddress, inputSize);
   tUserBuffer outBuffer(outputAddress, outputSize);
   return _device->deviceIOControl(eventDescriptor, code, inBuffer, outBuffer, status);
}

}  // namespace nQVBRAL000
