// Level 5: non-isolated objects: the non-isolated register maps, the non-isolated controller
// set with the cooling-mode setting, and the non-isolated FPGA window.
//
// This build creates only the cooling-mode setting: it needs no hardware on this board (its
// listener, the power controller, applies nothing here), so the cooling calls work already.
// The other objects do not exist yet; the task takes the creation arguments of the level, so
// that the board helper stays as it is when they arrive, and touches no hardware.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/controllers/CoolingModeSetting.h>

namespace qv5917_driver
{

class RegiDispatchers;
class TMX9Objects;
class Caps;

class NonIsolatedObjects
{
public:
   // coolingModeState: the board device's cooling-mode state; capsTask: the level-2 task, whose
   // record gives the requested cooling mode. kStatusMemoryFull when the setting's mutex cannot be
   // created.
   NonIsolatedObjects(dravk::HardwareStateCheckerComposite& checkers, RegiDispatchers* dispatchers,
                      TMX9Objects* tmx9Objects, CoolingModeState* coolingModeState, Caps* capsTask,
                      nQVBRALS100::tStatus& status);
   ~NonIsolatedObjects();

   CoolingModeSetting& getCoolingModeSetting() { return coolingModeSetting; }

private:
   NonIsolatedObjects(const NonIsolatedObjects&) = delete;
   NonIsolatedObjects& operator=(const NonIsolatedObjects&) = delete;

   CoolingModeSetting coolingModeSetting;
};

}  // namespace qv5917_driver
