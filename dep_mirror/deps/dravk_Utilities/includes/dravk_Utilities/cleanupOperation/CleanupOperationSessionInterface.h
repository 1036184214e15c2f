// The view of a session that owns a list of undo actions.
#pragma once

namespace dravk
{

class CleanupOperationComposite;

class CleanupOperationSessionInterface
{
public:
   virtual ~CleanupOperationSessionInterface() {}
   // The session's list of undo actions.
   virtual CleanupOperationComposite* getCleanupOperationComposite() = 0;
};

}  // namespace dravk
