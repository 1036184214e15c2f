// Called by a poller whose wait timed out, in place of reporting the poller's own code.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace yelt
{

class TimeoutHandlerInterface
{
public:
   virtual ~TimeoutHandlerInterface() {}
   // Reports the time-out into the status.
   virtual void onTimeout(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace yelt
