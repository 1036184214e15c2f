/*
 * Runs a list of cleanup actions in the reverse of the order they were added, and lets actions be
 * added or removed while it runs. During a walk, remove only marks a slot, so the indexes stay
 * valid; the outermost cleanup then closes the gaps through compact. The actions are not owned:
 * the destructor neither runs nor deletes them.
 */
#include <yelt/cleanupOperation/CleanupOperationComposite.h>

#include <qvsdbg/qvsdbg.h>

namespace yelt
{

namespace
{
// Marks the slot of an action removed while a walk runs; the slot is closed up afterwards.
uint64_t vacantMarker;
// The address serves purely as a unique mark and must never be called through. Null would not do,
// because cleanup reports a null entry as an error.
CleanupOperationInterface* vacantSlot()
{
   return reinterpret_cast<CleanupOperationInterface*>(&vacantMarker);
}
}  // namespace

CleanupOperationComposite::CleanupOperationComposite() : _walkDepth(0), _vacancies(0) {}

CleanupOperationComposite::CleanupOperationComposite(uint64_t capacity,
                                                     nQVBRALS100::tStatus& status)
    : _walkDepth(0), _vacancies(0)
{
   _operations.reserve(capacity, status);
}

CleanupOperationComposite::~CleanupOperationComposite() {}

bool CleanupOperationComposite::isVacant(uint64_t index) const
{
   return _operations[index] == vacantSlot();
}

void CleanupOperationComposite::cleanup(nQVBRALS100::tStatus& status)
{
   ++_walkDepth;
   // The size is read once, so actions added during the walk are not visited by it. The status is
   // not tested, so the walk goes on after an error.
   for (uint64_t i = _operations.size(); i > 0; --i)
   {
      if (isVacant(i - 1))
      {
         continue;
      }
      CleanupOperationInterface* operation = _operations[i - 1];
      if (operation == NULL)
      {
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__,
                                    "ASSERT(*cleanupOperationsIter)",
                                    " Failed - cleanupOperations should not contain any null "
                                    "pointers!");
      }
      nQVBRALS100::tLocalStatus operationStatus(status);
      operation->cleanup(operationStatus);
   }
   // A nested cleanup must not compact, since the outer walk still relies on its index.
   if (--_walkDepth == 0 && _vacancies != 0)
   {
      compact();
   }
}

void CleanupOperationComposite::add(CleanupOperationInterface* operation,
                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _operations.append(operation, status);
}

void CleanupOperationComposite::remove(CleanupOperationInterface* operation,
                                       nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Searching from the end means that an action added twice loses its latest entry first.
   for (uint64_t i = _operations.size(); i > 0; --i)
   {
      if (_operations[i - 1] == operation && !isVacant(i - 1))
      {
         if (_walkDepth == 0)
         {
            _operations.erase(_operations.begin() + (i - 1));
         }
         else
         {
            _operations[i - 1] = vacantSlot();
            ++_vacancies;
         }
         return;
      }
   }
   QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
}

void CleanupOperationComposite::compact()
{
   uint64_t kept = 0;
   for (uint64_t i = 0; i < _operations.size(); ++i)
   {
      if (!isVacant(i))
      {
         // Kept entries move forward in order: A, vacant, B, vacant becomes A, B with kept at 2,
         // and the last two slots are popped.
         _operations[kept++] = _operations[i];
      }
   }
   while (_operations.size() > kept)
   {
      _operations.pop_back();
   }
   _vacancies = 0;
}

}  // namespace yelt
