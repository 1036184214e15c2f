// An undo action of the utility library.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace yelt
{

class CleanupOperationInterface
{
public:
   virtual ~CleanupOperationInterface() {}
   virtual void cleanup(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace yelt
