// Helpers of the device core and the session for their counting events.
#pragma once

#include <qvatomicop/operations.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace nQVBRAL000
{
namespace coreEvents
{

// Builds a counting event with the given count. Once the status is fatal no kernel object
// is created: the event is left without a spin lock (and must not be used).
inline void createCountingEvent(nQVBRAL200_tSemEvent* event, int32_t count,
                                nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      event->counting = 1;
      event->count = count;
      event->irqFlags = 0;
      event->spinLock = NULL;
      nQVBRAL200_listInitializeNode(&event->waiterList);
      return;
   }
   nQVBRAL200_createSemEvent(event, true, count, &status);
}

// Drain events are signalled only while a thread waits for their counter to reach 0, so that
// an IO that ends with nobody waiting takes no spin lock. The event holds its unit whenever
// nobody waits (each waiter signals it again as it leaves), so a skipped signal changes nothing.

// The device's count: the waiters are counted apart, since the reset's poller reads the count
// itself. A waiter registers in `waiters` before it reads the count, and the decrement to 0
// reads `waiters` after it, both sequentially consistent: either the waiter reads 0 or the
// decrement sees the waiter and signals.
inline void signalIfWaited(nQVBRAL200_tSemEvent* event, const qvatomicop::Integer<uint32_t>& waiters)
{
   if (qvatomicop::load(&waiters) != 0)
   {
      nQVBRAL200_signalEvent(event);
   }
}

// Waits on the event (with the timeout and interruptibility given) until the count reads 0 or
// the status is fatal, then signals the event once more so that a later wait passes at once.
inline void waitForDrain(nQVBRAL200_tSemEvent* event, const qvatomicop::Integer<uint32_t>& count,
                         qvatomicop::Integer<uint32_t>& waiters, uint32_t timeout,
                         bool interruptible, nQVBRALS100::tStatus& status)
{
   qvatomicop::increment(&waiters);
   while (status.isNotFatal())
   {
      nQVBRAL200_semEventWait(event, timeout, interruptible, &status);
      if (qvatomicop::load(&count) == 0)
      {
         break;
      }
   }
   nQVBRAL200_signalEvent(event);
   qvatomicop::decrement(&waiters);
}

// A session's count: its closer frees the session as soon as the count is 0, so the IO that
// ends last must touch nothing after the closer may see 0. The closer's presence is the count's
// top bit, and one atomic decrement tells the ending IO both facts: when it leaves the bit
// alone, the closer is woken by this signal and takes the event's lock only after it.
constexpr uint32_t kDrainWaiter = 0x80000000u;

inline uint32_t drainCount(const qvatomicop::Integer<uint32_t>& count)
{
   return qvatomicop::load(&count) & ~kDrainWaiter;
}

inline void countDown(nQVBRAL200_tSemEvent* event, qvatomicop::Integer<uint32_t>& count)
{
   if (qvatomicop::decrement(&count) == kDrainWaiter)
   {
      nQVBRAL200_signalEvent(event);
   }
}

// Waits without limit and without interruption until the count reads 0, then signals the event
// once more. The unit the event holds is taken first, so the only unit left to wake the wait is
// the one the last IO gives.
inline void waitForZero(nQVBRAL200_tSemEvent* event, qvatomicop::Integer<uint32_t>& count)
{
   nQVBRALS100::tStatus status;
   nQVBRAL200_semEventWait(event, nQVBRAL200_kSemWaitTry, false, &status);
   uint32_t value = qvatomicop::add(&count, kDrainWaiter);
   while ((value & ~kDrainWaiter) != 0)
   {
      nQVBRALS100::tStatus wait;
      nQVBRAL200_semEventWait(event, nQVBRAL200_kSemWaitForever, false, &wait);
      value = qvatomicop::load(&count);
   }
   qvatomicop::add(&count, kDrainWaiter);  // clears the bit: the low bits are 0
   nQVBRAL200_signalEvent(event);
}

}  // namespace coreEvents
}  // namespace nQVBRAL000
