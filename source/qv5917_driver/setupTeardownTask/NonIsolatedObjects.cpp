// Level 5: non-isolated objects.

#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>

#include <qv5917_driver/setupTeardownTask/Caps.h>

namespace qv5917_driver
{

namespace
{

uint32_t requestedCoolingModeOf(const Caps* capsTask)
{
   return capsTask != nullptr && capsTask->capsPtr != nullptr
              ? capsTask->capsPtr->requestedCoolingMode
              : 0;
}

}  // namespace

NonIsolatedObjects::NonIsolatedObjects(dravk::HardwareStateCheckerComposite& checkers,
                                       RegiDispatchers* dispatchers, TMX9Objects* tmx9Objects,
                                       CoolingModeState* coolingModeState, Caps* capsTask,
                                       nQVBRALS100::tStatus& status)
    : coolingModeSetting(requestedCoolingModeOf(capsTask), nullptr, coolingModeState, status)
{
   (void)checkers;
   (void)dispatchers;
   (void)tmx9Objects;
}

NonIsolatedObjects::~NonIsolatedObjects() {}

}  // namespace qv5917_driver
