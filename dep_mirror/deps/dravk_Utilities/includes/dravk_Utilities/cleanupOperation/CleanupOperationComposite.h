// A thread-safe list of undo actions that is itself an undo action, so composites nest.
//
// cleanup runs every action from the last added to the first, each with a fresh status that
// is merged into the caller's: the first error is reported and every action runs whatever
// the others reported. The list stays as it is; callers that want it empty call clear.
//
// An action may remove itself (or add to or remove from the composite) while the composite
// runs it: removed actions that were not run yet are skipped, added ones are not run by this
// walk. The recursive mutex is held for each operation, including the whole run.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/synchronization/synchronization.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <dravk_Utilities/internal/StatusChainedCompositeKernel.h>

namespace dravk
{

class CleanupOperationComposite : public CleanupOperationInterface
{
public:
   // Holds the list's lock for one scope (nothing when the composite has no mutex). A caller's
   // check of what the list holds, the step it decides on and the registration of that step's
   // undo action are then one step for every other thread of the list: a run of the list
   // (cleanup, cleanupAndClear) comes wholly before or wholly after them.
   class tHold
   {
   public:
      explicit tHold(CleanupOperationComposite& composite);
      ~tHold();

   private:
      CleanupOperationComposite& _composite;

      tHold(const tHold&) = delete;
      tHold& operator=(const tHold&) = delete;
   };

   // Creates the mutex and reserves room for capacity actions (kStatusMemoryFull on failure).
   CleanupOperationComposite(uint64_t capacity, nQVBRALS100::tStatus& status);
   ~CleanupOperationComposite() override;

   void cleanup(nQVBRALS100::tStatus& status) override;
   // cleanup, then clear, under one hold of the mutex (nothing on a fatal status): an action
   // that another thread adds meanwhile is either run and dropped or kept, never dropped
   // without having run.
   void cleanupAndClear(nQVBRALS100::tStatus& status);
   virtual void add(CleanupOperationInterface* operation, nQVBRALS100::tStatus& status);
   // Adds operation unless the list already holds it, in one step under the mutex. For undo
   // actions that a caller may register again and again (each start of an engine that stopped
   // on its own, each arm): the list keeps one entry, and one remove takes it out.
   void addUnlessHeld(CleanupOperationInterface* operation, nQVBRALS100::tStatus& status);
   // Removes the first entry equal to operation; kStatusOutOfWindow when absent.
   virtual void remove(CleanupOperationInterface* operation, nQVBRALS100::tStatus& status);
   virtual void clear();
   [[nodiscard]] virtual bool contains(CleanupOperationInterface* operation);

   uint64_t size();

private:
   bool hasMutex(nQVBRALS100::tStatus& status);

   nQVBRAL000::tMutex _mutex;
   internal::StatusChainedCompositeKernel<CleanupOperationInterface> _kernel;

   CleanupOperationComposite(const CleanupOperationComposite&) = delete;
   CleanupOperationComposite& operator=(const CleanupOperationComposite&) = delete;
};

}  // namespace dravk
