// Level 6: start the transformer that the non-isolated FPGA drives, then set up the two INA231
// power monitors, through the power controller of the level-5 non-isolated controllers (the
// second step does nothing when the first failed). What it sets up stays in the hardware; the
// task keeps only its pointer to the controller and has no teardown.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class NonIsolatedObjects;
class PowerController;

class PowerMonitorsTask
{
public:
   // nonIsolatedObjectsPtr: the level-5 task (asserted not null).
   PowerMonitorsTask(NonIsolatedObjects* nonIsolatedObjectsPtr, nQVBRALS100::tStatus& status);

private:
   PowerController* _powerController;

   PowerMonitorsTask(const PowerMonitorsTask&) = delete;
   PowerMonitorsTask& operator=(const PowerMonitorsTask&) = delete;
};

}  // namespace qv5917_driver
