/*
 * Guards a kernel of slots with a mutex: public operations first test that the mutex exists, then
 * work on the kernel under a guard. Because the mutex is recursive, an action run by cleanup can
 * call back into the composite on the same thread. The beginWalk and endWalk calls bracket such a
 * run, during which slots may fall vacant.
 */
#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

CleanupOperationComposite::CleanupOperationComposite(uint64_t capacity,
                                                     nQVBRALS100::tStatus& status)
{
   _mutex.create(status);
   _kernel.reserve(capacity, status);
}

CleanupOperationComposite::~CleanupOperationComposite()
{
   _mutex.destroy();
}

CleanupOperationComposite::tHold::tHold(CleanupOperationComposite& composite)
    : _composite(composite)
{
   // The mutex is created only in the composite's constructor and destroyed only in its
   // destructor, so ~tHold gets the same answer and acquire and release stay paired. The composite
   // must outlive the hold.
   if (_composite._mutex.mutex != NULL)
   {
      _composite._mutex.acquire();
   }
}

CleanupOperationComposite::tHold::~tHold()
{
   if (_composite._mutex.mutex != NULL)
   {
      _composite._mutex.release();
   }
}

void CleanupOperationComposite::cleanup(nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || _mutex.mutex == NULL)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   _kernel.beginWalk();
   // slotCount is read once, so slots appended during the walk are not visited. With 3 slots, i
   // runs 3, 2, 1 and visits 2, 1, 0; testing i before subtracting keeps the unsigned index from
   // wrapping, also for an empty list.
   for (uint64_t i = _kernel.slotCount(); i > 0; --i)
   {
      if (_kernel.isVacant(i - 1))
      {
         continue;
      }
      CleanupOperationInterface* operation = _kernel.at(i - 1);
      QVSDBG_ASSERT_TEXT(operation != NULL, "ASSERT(*begin)");
      // Declared inside the loop so that an earlier action's error cannot make a later one return
      // early on a fatal status.
      nQVBRALS100::tLocalStatus operationStatus(status);
      operation->cleanup(operationStatus);
   }
   _kernel.endWalk();
}

void CleanupOperationComposite::cleanupAndClear(nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || _mutex.mutex == NULL)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   // Takes the mutex a second time on this thread. An error from an action does not stop the clear
   // that follows, since a fatal status is tested only on entry.
   cleanup(status);
   _kernel.clear();
}

void CleanupOperationComposite::add(CleanupOperationInterface* operation,
                                    nQVBRALS100::tStatus& status)
{
   if (!hasMutex(status))
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   _kernel.add(operation, status);
}

void CleanupOperationComposite::addUnlessHeld(CleanupOperationInterface* operation,
                                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!hasMutex(status))
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   if (!_kernel.contains(operation))
   {
      _kernel.add(operation, status);
   }
}

void CleanupOperationComposite::remove(CleanupOperationInterface* operation,
                                       nQVBRALS100::tStatus& status)
{
   if (!hasMutex(status))
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   _kernel.remove(operation, status);
}

void CleanupOperationComposite::clear()
{
   if (_mutex.mutex == NULL)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   _kernel.clear();
}

bool CleanupOperationComposite::contains(CleanupOperationInterface* operation)
{
   if (_mutex.mutex == NULL)
   {
      return false;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   return _kernel.contains(operation);
}

// The count can be out of date once the guard is released, unless the caller keeps a tHold around
// the call and its use.
uint64_t CleanupOperationComposite::size()
{
   if (_mutex.mutex == NULL)
   {
      return 0;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   return _kernel.size();
}

// A composite whose mutex could not be created at construction holds nothing and runs
// nothing; adding to or removing from it reports the missing mutex as kStatusMemoryFull.
bool CleanupOperationComposite::hasMutex(nQVBRALS100::tStatus& status)
{
   if (_mutex.mutex != NULL)
   {
      return true;
   }
   QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
   return false;
}

}  // namespace dravk
