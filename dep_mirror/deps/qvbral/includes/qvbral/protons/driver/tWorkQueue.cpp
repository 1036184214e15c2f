/*
 * Bridges plain function pointers to objects: the thread routine starts the threadMain stored in
 * its thread resources, and the two redirects recover the wrapper from a work item's context and
 * call its virtual methods.
 */
#include <qvbral/protons/driver/tWorkQueue.h>

namespace nQVBRAL000
{

namespace workQueueDetail
{

int32_t threadTrampoline(void* argument)
{
   tWorkerThreadResources* threadResources = static_cast<tWorkerThreadResources*>(argument);
   QVSDBG_ASSERT(threadResources != NULL);
   QVSDBG_ASSERT(threadResources->threadMain != NULL);
   threadResources->threadMain(threadResources->argument);
   return 0;
}

}  // namespace workQueueDetail

tWorkItem* tWorkItemWrapper::workRedirect(tWorkItem* item)
{
   return static_cast<tWorkItemWrapper*>(item->context)->work();
}

void tWorkItemWrapper::lockedPreWorkRedirect(tWorkItem* item)
{
   tWorkItemWrapper* wrapper = static_cast<tWorkItemWrapper*>(item->context);
#if defined(__GNUC__) && !defined(__clang__)
   // The default step is empty: recognise it by address and skip the call under the lock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
   typedef void (*tPreWork)(tWorkItemWrapper*);
   // GCC resolves the bound member pointer through the object's vtable to the plain address of the
   // final overrider, so a wrapper that does not override the step compares equal to the default.
   const tPreWork resolved = (tPreWork)(wrapper->*(&tWorkItemWrapper::lockedPreWorkFunc));
   const tPreWork defaultStep = (tPreWork)(&tWorkItemWrapper::lockedPreWorkFunc);
#pragma GCC diagnostic pop
   if (resolved != defaultStep)
   {
      resolved(wrapper);
   }
#else
   wrapper->lockedPreWorkFunc();
#endif
}

}  // namespace nQVBRAL000
