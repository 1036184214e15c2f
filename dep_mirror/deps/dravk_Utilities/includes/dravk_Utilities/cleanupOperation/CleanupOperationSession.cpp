/*
 * Ties the list to its owner: the destructor asks the owner for its validity and runs the
 * composite before that member is destroyed.
 */
#include <dravk_Utilities/cleanupOperation/CleanupOperationSession.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

CleanupOperationSession::CleanupOperationSession(uint64_t capacity,
                                                 InvalidatableSessionInterface* owner,
                                                 nQVBRALS100::tStatus& status)
    : _composite(capacity, status), _owner(owner)
{
   QVSDBG_ASSERT(owner != NULL);
}

CleanupOperationSession::~CleanupOperationSession()
{
   // The owner must still be alive here.
   if (_owner->isValid())
   {
      // A destructor has no caller's status, so errors end here.
      nQVBRALS100::tStatus cleanupStatus;
      _composite.cleanup(cleanupStatus);
   }
}

CleanupOperationComposite& CleanupOperationSession::getCleanupOperationComposite()
{
   return _composite;
}

}  // namespace dravk
