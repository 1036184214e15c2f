/*
 * Puts threads to sleep until a DMA channel has moved enough bytes, and wakes them from
 * interrupts, cancels and shutdown. A wait registers a semaphore and a record for its channel,
 * arms the progress interrupt, then sleeps and reads the count again after each wake until the
 * bytes are there or the wait ends otherwise. Wakers go through notify, which writes the record
 * before it signals. The waiter mutex guards the semaphores and the closed state, the status mutex
 * the records.
 */
#include <wexelTools/dma/WEXELDMAInterruptController.h>

#include <qvbral/quarks/time/time.h>
#include <qvoxm/time.h>
#include <qvsdbg/qvsdbg.h>

namespace wexeltools
{

namespace
{

typedef nQVBRAL000::tMutexGuard tGuard;

// How long the destructor gives waiters to leave, and its poll interval.
constexpr uint64_t kLeaveTimeoutMs = 100;
constexpr int32_t kLeavePollUs = 1000;

// The time left of a wait of `timeout` ms that started `elapsedNs` ago, as a semaphore wait.
uint32_t remainingWait(uint32_t timeout, uint64_t elapsedNs)
{
   // These two are special values, not durations, so no elapsed time is subtracted from them.
   if (timeout == nQVBRAL200_kSemWaitForever || timeout == nQVBRAL200_kSemWaitTry)
   {
      return timeout;
   }
   const uint64_t elapsedMs =
       nQVBRAL200_convertTime(elapsedNs, nQVBRAL200_kNanoseconds, nQVBRAL200_kMilliseconds);
   // A wait of 500 ms that started 200 ms ago has 300 left. At 500 or more it becomes a single
   // try, so the subtraction cannot wrap.
   return elapsedMs >= timeout ? nQVBRAL200_kSemWaitTry : timeout - static_cast<uint32_t>(elapsedMs);
}

bool reached(uint64_t current, uint64_t startCount, uint64_t byteCount)
{
   // For start 1000 and count 500, 1400 gives 400 (not yet) and 1500 gives 500 (reached). A
   // current count of 900 wraps to a huge difference and so counts as reached.
   return current - startCount >= byteCount;
}

}  // namespace

WEXELDMAInterruptController::WEXELDMAInterruptController(
    InterruptControllerInterface* interruptController, nQVBRALS100::tStatus& status)
    : _interruptController(interruptController), _closedWith(0)
{
   _waiterMutex.create(status);
   _statusMutex.create(status);
   // Kept for the destructor, which takes the locks to close the waits only if they were made.
   _ownStatus.merge(status);
}

WEXELDMAInterruptController::~WEXELDMAInterruptController()
{
   if (_ownStatus.isNotFatal())
   {
      closeWaits(static_cast<int32_t>(nQVBRALS100::kStatusUnexpectedValue));
      nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebaseEfficient> leave;
      leave.setTimeout(kLeaveTimeoutMs, nQVBRAL200_kMilliseconds);
      leave.start();
      // waiterCount drops the lock between polls so that waiters can leave. removeWaiter holds
      // that lock to its end, so a waiter no longer counted has finished with both maps and its
      // notifier.
      while (!leave.isTimedOut() && waiterCount() != 0)
      {
         nQVOXM250_sleepTimeout(kLeavePollUs);
      }
      // A notification the worker has started still reaches this object: let it end.
      _interruptController->waitUntilNotifiersIdle();
   }
   _records.clear();
   _statusMutex.destroy();
   _semaphores.clear();
   _waiterMutex.destroy();
}

uint64_t WEXELDMAInterruptController::waiterCount()
{
   tGuard guard(_waiterMutex);
   return _semaphores.size();
}

void WEXELDMAInterruptController::waitUntilBytesTransferred(DMAProgressInterface& progress,
                                                            uint32_t channel, uint64_t startCount,
                                                            uint64_t byteCount, uint32_t timeout,
                                                            bool& timedOut,
                                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (startCount + byteCount < startCount)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // The map holds a pointer to this local semaphore, so the channel must be unregistered before
   // this method returns.
   nQVBRAL000::tSemaphore semaphore(0, status);
   const bool registered = addWaiter(progress, semaphore, channel, startCount, byteCount, status);
   timedOut = false;
   if (status.isNotFatal())
   {
      waitForBytes(progress, semaphore, channel, startCount, byteCount, timeout, timedOut, status);
   }
   // Depends on the registration, not on the status: addWaiter may fail after it has registered
   // the semaphore.
   if (registered)
   {
      removeWaiter(progress, channel);
   }
}

void WEXELDMAInterruptController::waitForBytes(DMAProgressInterface& progress,
                                               nQVBRAL000::tSemaphore& semaphore, uint32_t channel,
                                               uint64_t startCount, uint64_t byteCount,
                                               uint32_t timeout, bool& timedOut,
                                               nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tTimer<nQVBRAL000::tTimebasePrecise> timer;
   timer.start();
   // Read after the interrupt is armed, so bytes that arrived before or during registration are
   // seen without needing a wake.
   uint64_t current = progress.getTransferCount(status);
   while (status.isNotFatal() && !reached(current, startCount, byteCount))
   {
      // A separate status, so that running out of time does not become an error of the caller.
      nQVBRALS100::tStatus wait;
      semaphore.wait(remainingWait(timeout, timer.getElapsedTime()), true, wait);
      const tRecord record = takeRecord(channel);
      if (wait.getCode() == nQVBRALS100::kStatusTimeout)
      {
         timedOut = true;
         const int32_t value = record.first != 0 ? record.first : record.later;
         if (value != 0)
         {
            QV_SET_STATUS(status, value);
         }
         return;
      }
      status.merge(wait);
      if (record.first != 0)
      {
         QV_SET_STATUS(status, record.first);
         return;
      }
      // A wake by the progress interrupt (or a stray unit): are the bytes there?
      current = progress.getTransferCount(status);
      // A later value counts only if the bytes are still missing. If an interrupt's 0 and then a
      // cancel arrive before the thread runs, a reached count ends the wait without an error.
      if (!reached(current, startCount, byteCount) && record.later != 0)
      {
         QV_SET_STATUS(status, record.later);
      }
   }
}

bool WEXELDMAInterruptController::addWaiter(DMAProgressInterface& progress,
                                            nQVBRAL000::tSemaphore& semaphore, uint32_t channel,
                                            uint64_t startCount, uint64_t byteCount,
                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   tGuard guard(_waiterMutex);
   // Checked under the mutex that closeWaits holds: a waiter is either registered in time to be
   // woken or refused here.
   if (_closedWith != 0)
   {
      QV_SET_STATUS(status, _closedWith);
      return false;
   }
   if (_semaphores.find(channel) != _semaphores.end())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   const bool registered = _semaphores.insert_helper(channel, &semaphore, status).second;
   {
      tGuard statusGuard(_statusMutex);
      const tRecord empty = {0, 0, 0};
      _records.insert_helper(channel, empty, status);
   }
   if (status.isNotFatal())
   {
      // The threshold is set before the interrupt is enabled, so that it does not fire for an
      // earlier wait's threshold.
      progress.setProgressThreshold(startCount + byteCount, status);
      progress.enableProgressInterrupt();
      _interruptController->addNotifier(this, channel, status);
   }
   return registered;
}

void WEXELDMAInterruptController::removeWaiter(DMAProgressInterface& progress, uint32_t channel)
{
   // Also undoes a registration that stopped halfway: a missing record is skipped.
   tGuard guard(_waiterMutex);
   qvhtl::Map<uint32_t, nQVBRAL000::tSemaphore*>::iterator entry = _semaphores.find(channel);
   if (entry != _semaphores.end())
   {
      entry->second->signal();
      _semaphores.erase(entry);
   }
   progress.disableProgressInterrupt();
   tGuard statusGuard(_statusMutex);
   qvhtl::Map<uint32_t, tRecord>::iterator record = _records.find(channel);
   if (record != _records.end())
   {
      _records.erase(record);
   }
   // A work item already running may be blocked in notify on the waiter mutex held here. Once it
   // gets the mutex it finds no semaphore and returns, or gives a new waiter one extra wake, which
   // only makes it read the count again.
   _interruptController->removeNotifier(channel);
}

WEXELDMAInterruptController::tRecord WEXELDMAInterruptController::takeRecord(uint32_t channel)
{
   tRecord taken = {0, 0, 0};
   tGuard guard(_statusMutex);
   qvhtl::Map<uint32_t, tRecord>::iterator record = _records.find(channel);
   if (record != _records.end())
   {
      // Copied and reset under one lock, so a value recorded meanwhile lands either in this record
      // or in the next one.
      taken = record->second;
      record->second = tRecord{0, 0, 0};
   }
   return taken;
}

void WEXELDMAInterruptController::notify(uint32_t channel, int32_t value)
{
   tGuard guard(_waiterMutex);
   qvhtl::Map<uint32_t, nQVBRAL000::tSemaphore*>::iterator entry = _semaphores.find(channel);
   if (entry == _semaphores.end())
   {
      return;
   }
   {
      tGuard statusGuard(_statusMutex);
      qvhtl::Map<uint32_t, tRecord>::iterator record = _records.find(channel);
      if (record != _records.end())
      {
         tRecord& r = record->second;
         // Recording 0 and then 7 leaves first 0 and later 7. Recording 7 and then 0 keeps first
         // 7, and a further value changes neither.
         if (r.recorded == 0)
         {
            r = tRecord{1, value, 0};
         }
         else if (r.first == 0 && r.later == 0)
         {
            r.later = value;
         }
      }
   }
   // Signalled with the waiter mutex still held: removeWaiter needs it too, so the semaphore on
   // the waiter's stack cannot go away first.
   entry->second->signal();
}

void WEXELDMAInterruptController::notifyAll(int32_t value)
{
   tGuard guard(_waiterMutex);
   for (qvhtl::Map<uint32_t, nQVBRAL000::tSemaphore*>::iterator it = _semaphores.begin();
        it != _semaphores.end(); ++it)
   {
      // notify takes the waiter mutex again, so it must be recursive. It leaves the map unchanged,
      // which keeps the iterator valid.
      notify(it->first, value);
   }
}

void WEXELDMAInterruptController::closeWaits(int32_t value)
{
   // Zero means open in _closedWith, and a recorded 0 would not end a wait.
   QVSDBG_ASSERT(value != 0);
   tGuard guard(_waiterMutex);
   _closedWith = value;
   notifyAll(value);
}

void WEXELDMAInterruptController::openWaits()
{
   tGuard guard(_waiterMutex);
   // Only new waits are affected: waiters that closeWaits already woke still end with the value
   // recorded for them.
   _closedWith = 0;
}

}  // namespace wexeltools
