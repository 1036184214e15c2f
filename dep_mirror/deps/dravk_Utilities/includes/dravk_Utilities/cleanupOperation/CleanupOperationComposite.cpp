#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>

#include <qvsdbg/qvsdbg.h>

#include <dravk_Utilities/internal/MutexLock.h>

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

void CleanupOperationComposite::cleanup(nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   internal::MutexLock lock(_mutex);
   _kernel.beginWalk();
   for (uint64_t i = _kernel.slotCount(); i > 0; --i)
   {
      if (_kernel.isVacant(i - 1))
      {
         continue;
      }
      CleanupOperationInterface* operation = _kernel.at(i - 1);
      QVSDBG_ASSERT_TEXT(operation != NULL, "ASSERT(*begin)");
      nQVBRALS100::tStatus operationStatus;
      operation->cleanup(operationStatus);
      status.merge(operationStatus);
   }
   _kernel.endWalk();
}

void CleanupOperationComposite::add(CleanupOperationInterface* operation,
                                    nQVBRALS100::tStatus& status)
{
   internal::MutexLock lock(_mutex);
   _kernel.add(operation, status);
}

void CleanupOperationComposite::remove(CleanupOperationInterface* operation,
                                       nQVBRALS100::tStatus& status)
{
   internal::MutexLock lock(_mutex);
   _kernel.remove(operation, status);
}

void CleanupOperationComposite::clear()
{
   internal::MutexLock lock(_mutex);
   _kernel.clear();
}

bool CleanupOperationComposite::contains(CleanupOperationInterface* operation)
{
   internal::MutexLock lock(_mutex);
   return _kernel.contains(operation);
}

uint64_t CleanupOperationComposite::size()
{
   internal::MutexLock lock(_mutex);
   return _kernel.size();
}

}  // namespace dravk
