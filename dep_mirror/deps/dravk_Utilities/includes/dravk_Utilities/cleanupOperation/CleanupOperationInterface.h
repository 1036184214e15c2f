// An undo action: what a session registers for everything it starts, so that a cleanup
// (asked by the client, at close, or before the board is torn down) can undo it.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class CleanupOperationInterface
{
public:
   virtual ~CleanupOperationInterface() {}
   // Undoes, reporting into the status.
   virtual void cleanup(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace dravk
