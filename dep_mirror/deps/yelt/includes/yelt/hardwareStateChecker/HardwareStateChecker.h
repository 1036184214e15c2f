// A hardware-state check of the utility library.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace yelt
{

class HardwareStateChecker
{
public:
   virtual ~HardwareStateChecker() {}
   virtual void checkHardwareState(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace yelt
