/*
 * Filters requests to change the board's cooling mode by their source, passes a changed value to
 * the listener, and records value and source in state owned elsewhere, with one mutex spanning
 * check, hardware call and store.
 */
#include <qv5917_driver/controllers/CoolingModeSetting.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

CoolingModeSetting::CoolingModeSetting(uint32_t requestedCoolingMode_,
                                       CoolingModeListenerInterface* listener_,
                                       CoolingModeState* state, nQVBRALS100::tStatus& status)
    : requestedCoolingMode(requestedCoolingMode_), listener(listener_), coolingModeStatePtr(state)
{
   QVSDBG_ASSERT(state != NULL);
   mutex.create(status);
}

CoolingModeSetting::~CoolingModeSetting()
{
   mutex.destroy();
}

void CoolingModeSetting::setCoolingMode(uint8_t coolingMode, uint32_t source,
                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (source != kCoolingModeSourceOverride &&
       coolingModeStatePtr->coolingModeSource == kCoolingModeSourceOverride)
   {
      // An override is in force: plain sets are accepted and change nothing.
      return;
   }
   if (coolingMode != coolingModeStatePtr->coolingMode)
   {
      if (listener != NULL)
      {
         listener->applyCoolingMode(coolingMode, status);
      }
      // A failed listener call leaves here with both value and source untouched, so the same
      // request made again still differs and reaches the listener once more.
      QV_RETURN_IF_FATAL(status);
      coolingModeStatePtr->coolingMode = coolingMode;
   }
   // Recorded even when the value is unchanged: an override to 2 while 2 is stored skips the
   // listener, yet blocks later plain sets.
   coolingModeStatePtr->coolingModeSource = source;
}

uint32_t CoolingModeSetting::getCoolingMode()
{
   nQVBRAL000::tMutexGuard lock(mutex);
   return coolingModeStatePtr->coolingMode;
}

}  // namespace qv5917_driver
