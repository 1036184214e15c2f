// Level 6: set-up of the two power monitors.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class NonIsolatedObjects;

class PowerMonitorsTask
{
public:
   PowerMonitorsTask(NonIsolatedObjects* nonIsolatedObjects, nQVBRALS100::tStatus& status)
   {
      (void)nonIsolatedObjects;
      (void)status;
   }

private:
   PowerMonitorsTask(const PowerMonitorsTask&) = delete;
   PowerMonitorsTask& operator=(const PowerMonitorsTask&) = delete;
};

}  // namespace qv5917_driver
