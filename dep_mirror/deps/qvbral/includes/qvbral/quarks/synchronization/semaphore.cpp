// Counting semaphore over the waiter-list event.
#include <qvbral/quarks/synchronization/synchronization.h>

namespace nQVBRAL000
{

// The local status collects a failure to create the spin lock and merges it into the caller's
// status when the scope ends. The object is constructed either way, so the caller must check the
// status before using it.
tSemaphore::tSemaphore(int32_t initialCount, nQVBRALS100::tStatus& status)
{
   nQVBRALS100::tLocalStatus localStatus(status);
   nQVBRAL200_createSemEvent(&_semEvent, true, initialCount, &localStatus);
}

tSemaphore::tSemaphore(const char* name, int32_t initialCount, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(name != NULL);
   _semEvent.counting = 1;
   _semEvent.count = initialCount;
   _semEvent.irqFlags = 0;
   // The destructor still runs on this object. With a null lock and an empty waiter list,
   // nQVBRAL200_destroySemEvent passes its assert and has no lock to destroy.
   _semEvent.spinLock = NULL;
   nQVBRAL200_listInitializeNode(&_semEvent.waiterList);
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

tSemaphore::~tSemaphore()
{
   nQVBRAL200_destroySemEvent(&_semEvent);
}

void tSemaphore::signal()
{
   nQVBRAL200_lockSemEvent(&_semEvent);
   // A wait queues itself only when it finds count at 0, so units still in stock mean there is no
   // waiter to wake.
   if (_semEvent.count != 0)
   {
      ++_semEvent.count;
   }
   else if (!nQVBRAL200_listNodeIsAttached(&_semEvent.waiterList))
   {
      _semEvent.count = 1;
   }
   else
   {
      // The count stays 0 because the unit goes straight to the woken waiter; a later wait cannot
      // take it first.
      nQVBRAL200_wakeFirstWaiter(&_semEvent);
   }
   nQVBRAL200_unlockSemEvent(&_semEvent);
}

bool tSemaphore::wait(uint32_t timeout, bool interruptible, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   return nQVBRAL200_semEventWait(&_semEvent, timeout, interruptible, &status);
}

void tSemaphore::wait()
{
   nQVBRALS100::tStatus localStatus;
   nQVBRAL200_semEventWait(&_semEvent, nQVBRAL200_kSemWaitForever, false, &localStatus);
}

}  // namespace nQVBRAL000
