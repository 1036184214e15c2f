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

// Waits without limit and without interruption until the counter reads 0, then signals the
// event once more so that a later wait passes at once.
inline void waitForZero(nQVBRAL200_tSemEvent* event, const qvatomicop::Integer<uint32_t>& counter)
{
   nQVBRALS100::tStatus status;
   for (;;)
   {
      nQVBRAL200_semEventWait(event, nQVBRAL200_kSemWaitForever, false, &status);
      if (qvatomicop::load(&counter) == 0)
      {
         break;
      }
   }
   nQVBRAL200_signalEvent(event);
}

}  // namespace coreEvents
}  // namespace nQVBRAL000
