// An unguarded list of undo actions.
//
// cleanup runs every action from the last added to the first, each with a fresh status merged
// into the caller's, and runs even when the caller's status is already fatal. An action may
// remove itself (or others) while the composite runs it: removed actions that were not run yet
// are skipped, and actions added meanwhile are not run by this walk.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

#include <yelt/cleanupOperation/CleanupOperationInterface.h>

namespace yelt
{

class CleanupOperationComposite
{
public:
   CleanupOperationComposite();
   // Reserves room for capacity actions (kStatusMemoryFull on failure).
   CleanupOperationComposite(uint64_t capacity, nQVBRALS100::tStatus& status);
   virtual ~CleanupOperationComposite();

   virtual void cleanup(nQVBRALS100::tStatus& status);
   // Appends the action; kStatusMemoryFull when the list cannot grow.
   virtual void add(CleanupOperationInterface* operation, nQVBRALS100::tStatus& status);
   // Removes the last entry equal to operation; kStatusOutOfWindow when absent.
   virtual void remove(CleanupOperationInterface* operation, nQVBRALS100::tStatus& status);

   uint64_t size() const { return _operations.size() - _vacancies; }

private:
   bool isVacant(uint64_t index) const;
   void compact();

   qvhtl::Vector<CleanupOperationInterface*> _operations;
   uint32_t _walkDepth;
   uint64_t _vacancies;

   CleanupOperationComposite(const CleanupOperationComposite&) = delete;
   CleanupOperationComposite& operator=(const CleanupOperationComposite&) = delete;
};

}  // namespace yelt
