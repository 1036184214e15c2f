// The cleanup part of one session: the session's list of undo actions, and its owner, the
// session's validity.
//
// When it is destroyed (the session closes) and the session is still valid, it runs the list.
// A session invalidated by a device reset skips that: its undo actions already ran when the
// board was torn down.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/invalidatableSession/InvalidatableSessionInterface.h>

namespace dravk
{

class CleanupOperationSession
{
public:
   // The board's sessions use capacity 20.
   CleanupOperationSession(uint64_t capacity, InvalidatableSessionInterface* owner,
                           nQVBRALS100::tStatus& status);
   virtual ~CleanupOperationSession();

   virtual CleanupOperationComposite& getCleanupOperationComposite();

private:
   CleanupOperationComposite _composite;
   InvalidatableSessionInterface* _owner;

   CleanupOperationSession(const CleanupOperationSession&) = delete;
   CleanupOperationSession& operator=(const CleanupOperationSession&) = delete;
};

}  // namespace dravk
