// Level 6: transformer and power monitors.

#include <qv5917_driver/setupTeardownTask/PowerMonitorsTask.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>

namespace qv5917_driver
{

namespace
{

// The controller belongs to the level-5 task and is only borrowed, so that task has to outlive
// this one.
PowerController* powerControllerOf(NonIsolatedObjects* nonIsolatedObjectsPtr)
{
   QVSDBG_ASSERT(nonIsolatedObjectsPtr != nullptr);
   return &nonIsolatedObjectsPtr->getNonIsolatedControllers().getPowerController();
}

}  // namespace

PowerMonitorsTask::PowerMonitorsTask(NonIsolatedObjects* nonIsolatedObjectsPtr,
                                     nQVBRALS100::tStatus& status)
    : _powerController(powerControllerOf(nonIsolatedObjectsPtr))
{
   // The pointer above is set even when the status has already failed; only the hardware steps are
   // skipped.
   QV_RETURN_IF_FATAL(status);
   _powerController->startTransformer(status);
   _powerController->configurePowerMonitors(status);
}

}  // namespace qv5917_driver
