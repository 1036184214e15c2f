// How far the current set-up of a device got: the target level, the highest level reached
// and the status of the set-up.
//
// The status is handed, as the very same record, to every set-up task; an error of any task
// therefore stays in it. When a set-up with a target below the highest level reaches its target,
// the status receives kStatusSetupLevelReached, which is fatal: every later task returns at once,
// so set-up ends exactly at the target. The highest level is never marked.
//
// tLevel is a setup-level type with a nested enumeration `type`, count() and highest()
// (qv5917_shared::SetupLevel).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace dravk
{

template <class tLevel>
class SetupTracker
{
public:
   typedef typename tLevel::type tLevelType;

   // Starts as a set-up towards the highest level that has not begun.
   SetupTracker() : targetSetupLevel(tLevel::highest()), currentSetupLevel(tLevelType(0))
   {
      restart(tLevel::highest());
   }

   // Begins a set-up towards target: nothing reached, status clear. A target of 0 is
   // reached at once and marked with kStatusSetupLevelReached.
   void restart(tLevelType target)
   {
      targetSetupLevel = target;
      currentSetupLevel = tLevelType(0);
      status.clear();
      if (currentSetupLevel == targetSetupLevel)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusSetupLevelReached);
      }
   }

   // Records that level has been set up. Levels must be advanced in rising order and not
   // past the target.
   void advance(tLevelType level)
   {
      if (targetSetupLevel < level)
      {
         QVSDBG_ASSERT_MSG(false, " Failed - Advancing past the targetSetupLevel is not allowed!");
      }
      else if (currentSetupLevel >= level)
      {
         QVSDBG_ASSERT_MSG(false,
                           " Failed - It is not possible to advance to the same or previous "
                           "setupLevel!");
      }
      else
      {
         currentSetupLevel = level;
         if (level == targetSetupLevel && level < tLevel::highest())
         {
            QV_SET_STATUS(status, nQVBRALS100::kStatusSetupLevelReached);
         }
      }
   }

   // The status of the current set-up; set-up tasks report into it.
   nQVBRALS100::tStatus& getStatus() { return status; }
   const nQVBRALS100::tStatus& getStatus() const { return status; }
   bool isFatal() const { return status.isFatal(); }

   tLevelType getTargetSetupLevel() const { return targetSetupLevel; }
   tLevelType getCurrentSetupLevel() const { return currentSetupLevel; }

private:
   nQVBRALS100::tStatus status;
   tLevelType targetSetupLevel;
   tLevelType currentSetupLevel;
};

}  // namespace dravk
