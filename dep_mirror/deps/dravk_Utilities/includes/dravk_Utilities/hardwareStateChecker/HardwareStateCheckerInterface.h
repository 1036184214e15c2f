// Tells whether a part of the hardware is in a good state.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class HardwareStateCheckerInterface
{
public:
   virtual ~HardwareStateCheckerInterface() {}
   // Reports a problem into the status; nothing when the status is fatal on entry.
   virtual void checkHardwareState(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace dravk
