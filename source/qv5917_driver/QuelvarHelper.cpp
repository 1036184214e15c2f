// The board helper: the set-up task list, set-up and teardown.

#include <qv5917_driver/QuelvarHelper.h>

#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/BoardStartup.h>
#include <qv5917_driver/setupTeardownTask/Caps.h>
#include <qv5917_driver/setupTeardownTask/DMAObjects.h>
#include <qv5917_driver/setupTeardownTask/IsolatedFirmwareDownload.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/LoadCalibrationValues.h>
#include <qv5917_driver/setupTeardownTask/LocalRAMConfigure.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedFirmwareDownload.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/PowerMonitorsTask.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/RoutingObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

// ---------------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------------

// The set-up tasks, in set-up order. Each create clears its slot and does nothing once the
// status is fatal; a task that fails is torn down at once and leaves its slot empty.
constexpr QuelvarHelper::SetupTask QuelvarHelper::kSetupTasks[kSetupTaskCount] = {
    task<&QuelvarHelper::regiDispatchersTask>(
        Level::kDispatchers, [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.regiDispatchersTask.create(status); }),
    task<&QuelvarHelper::capsTask>(
        Level::kCapabilities, [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.capsTask.create(status, h.devicePtr); }),
    task<&QuelvarHelper::tmx9ObjectsTask>(
        Level::kTimingChipObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           // Later tasks take pointers from earlier slots with get(). If an earlier task failed,
           // its slot is empty but the status is fatal too, so this create does nothing with the
           // pointer.
           h.tmx9ObjectsTask.create(status, h.devicePtr, h.hardwareStateCheckerComposite,
                                    h.regiDispatchersTask.get());
        }),
    task<&QuelvarHelper::nonIsolatedDownloadTask>(
        Level::kNisoFpgaDownload,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           // The image address and size come from the reset parameters and are zero when the reset
           // carried none. The download reaches the hardware through the level 3 objects.
           h.nonIsolatedDownloadTask.create(
               status, in.eventDescriptor, in.parameters.customNonIsolatedFpgaImage,
               in.parameters.customNonIsolatedFpgaImageSize, kNonIsolatedFpga,
               h.tmx9ObjectsTask.get());
        }),
    task<&QuelvarHelper::nonIsolatedObjectsTask>(
        Level::kNisoObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           // The cooling-mode state belongs to the board device, and the helper only passes the
           // pointer on. This task also uses the slots of levels 1, 2 and 3.
           h.nonIsolatedObjectsTask.create(status, h.hardwareStateCheckerComposite,
                                           h.regiDispatchersTask.get(), h.tmx9ObjectsTask.get(),
                                           h.coolingModeStatePtr, h.capsTask.get());
        }),
    task<&QuelvarHelper::powerMonitorsTask>(
        Level::kPowerMonitors,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        { h.powerMonitorsTask.create(status, h.nonIsolatedObjectsTask.get()); }),
    task<&QuelvarHelper::isolatedDownloadTask>(
        Level::kIsoFpgaDownload,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           // Unlike the level 4 download, this one also needs the level 5 objects, so it cannot
           // move ahead of them in the table.
           h.isolatedDownloadTask.create(
               status, in.eventDescriptor, in.parameters.customIsolatedFpgaImage,
               in.parameters.customIsolatedFpgaImageSize, kIsolatedFpga,
               h.tmx9ObjectsTask.get(), h.nonIsolatedObjectsTask.get());
        }),
    task<&QuelvarHelper::subroutinePackageRegisterTask>(
        Level::kSubroutinePackage,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           // The device refused counts that do not fit in 32 bits before set-up.
           const CustomResetParameters& p = in.parameters;
           // The casts keep only the low 32 bits: a count of 0x100000001 would turn into 1. The
           // device's check is what keeps that from happening.
           h.subroutinePackageRegisterTask.create(
               status, in.eventDescriptor, p.customSubroutineData,
               static_cast<uint32_t>(p.customSubroutineDataWordCount), p.customSubroutineIds,
               p.customSubroutineAddresses, static_cast<uint32_t>(p.customSubroutineCount));
        }),
    task<&QuelvarHelper::isolatedObjectsTask>(Level::kIsoObjects,
                                              [](QuelvarHelper& h, const SetupInputs&,
                                                 nQVBRALS100::tStatus& status)
                                              {
                                                 // The subroutine package from level 8 is an input
                                                 // here, which is why it is registered before these
                                                 // objects are built.
                                                 h.isolatedObjectsTask.create(
                                                     status, h.hardwareStateCheckerComposite,
                                                     h.regiDispatchersTask.get(),
                                                     h.nonIsolatedObjectsTask.get(),
                                                     h.subroutinePackageRegisterTask.get(),
                                                     h.devicePtr);
                                              }),
    task<&QuelvarHelper::dmaObjectsTask>(Level::kDmaObjects,
                                         [](QuelvarHelper& h, const SetupInputs&,
                                            nQVBRALS100::tStatus& status)
                                         {
                                            // This task holds on to the order of teardown as well:
                                            // at level 10 it is destroyed before the objects of
                                            // levels 3, 5 and 9 that it was given.
                                            h.dmaObjectsTask.create(status, h.devicePtr,
                                                                    h.tmx9ObjectsTask.get(),
                                                                    h.nonIsolatedObjectsTask.get(),
                                                                    h.isolatedObjectsTask.get());
                                         }),
    task<&QuelvarHelper::loadCalibrationValuesTask>(Level::kCalibration,
                                                    [](QuelvarHelper& h, const SetupInputs&,
                                                       nQVBRALS100::tStatus& status)
                                                    {
                                                       h.loadCalibrationValuesTask.create(
                                                           status, h.isolatedObjectsTask.get(),
                                                           h.tmx9ObjectsTask.get());
                                                    }),
    task<&QuelvarHelper::routingObjectsTask>(
        Level::kRoutingObjects,
        [](QuelvarHelper& h, const SetupInputs&, nQVBRALS100::tStatus& status)
        {
           // The capabilities come from level 2, while the two object groups come from levels 5
           // and 9.
           h.routingObjectsTask.create(status, h.nonIsolatedObjectsTask.get(),
                                       h.isolatedObjectsTask.get(), h.capsTask.get());
        }),
    task<&QuelvarHelper::localRAMConfigureTask>(Level::kLocalRam,
                                                [](QuelvarHelper& h, const SetupInputs&,
                                                   nQVBRALS100::tStatus& status)
                                                {
                                                   h.localRAMConfigureTask.create(
                                                       status,
                                                       h.subroutinePackageRegisterTask.get(),
                                                       h.isolatedObjectsTask.get());
                                                }),
    task<&QuelvarHelper::boardStartupTask>(
        Level::kBoardStartUp,
        [](QuelvarHelper& h, const SetupInputs& in, nQVBRALS100::tStatus& status)
        {
           // The last task draws on levels 3, 5, 8 and 9. The ignore parameter is a number in the
           // reset parameters, and any non-zero value turns it on.
           h.boardStartupTask.create(
               status, h.isolatedObjectsTask.get(), h.nonIsolatedObjectsTask.get(),
               h.tmx9ObjectsTask.get(), h.subroutinePackageRegisterTask.get(), in.eventDescriptor,
               in.parameters.errorsToDisable, in.parameters.errorsToDisableCount,
               in.parameters.ignoreBoardStartupFailure != 0);
        }),
};

// Evaluated at compile time by the assertion in hasTask. Row 0 must have level 1 and row 13 level
// 14, so exchanging the rows of levels 3 and 4 makes this return false at i = 2.
constexpr bool QuelvarHelper::setupTasksAreInLevelOrder()
{
   for (uint32_t i = 0; i < kSetupTaskCount; ++i)
   {
      if (static_cast<uint32_t>(kSetupTasks[i].level) != i + 1)
      {
         return false;
      }
   }
   return true;
}

// Members are initialised in the order the class declares them. cleanupCompositeReady must stay
// declared after the cleanup composite, because it samples the status that building the composite
// may have made fatal. It is a snapshot: a task that fails later does not change it.
QuelvarHelper::QuelvarHelper(nQVBRAL000::tPCIDevice* device,
                             const nQVBRAL000::tEventDescriptor& eventDescriptor,
                             const CustomResetParameters& parameters,
                             CoolingModeState* coolingModeState, tSetupTracker& tracker)
    : devicePtr(device),
      cleanupOperationComposite(kCleanupCapacity, tracker.getStatus()),
      hardwareStateCheckerComposite(),
      coolingModeStatePtr(coolingModeState),
      cleanupCompositeReady(tracker.getStatus().isNotFatal())
{
   // The tracker advances only past a level whose task succeeded.
   const SetupInputs inputs = {eventDescriptor, parameters};
   // The loop has no break and relies on the fatal status to stop the work. With a target of level
   // 5, the advance for that level marks the status, and the creates for levels 6 to 14 then do
   // nothing.
   for (const SetupTask& setupTask : kSetupTasks)
   {
      setupTask.create(*this, inputs, tracker.getStatus());
      // Advancing after the create, not before, is what makes the tracker's level mean a finished
      // task.
      advance(tracker, setupTask.level);
   }
   // Level 15 has no task; reaching it marks nothing.
   advance(tracker, Level::kFullySetUp);
}

void QuelvarHelper::advance(tSetupTracker& tracker, qv5917_shared::SetupLevel::type level)
{
   // The level stays at the last success. If the level 7 task fails, this returns early and the
   // tracker remains at 6.
   QV_RETURN_IF_FATAL(tracker);
   tracker.advance(level);
}

// Stream stops and session cleanup are skipped if the cleanup list could not be built, or if there
// is a device and its power restore flag is false. The task teardown below runs either way.
QuelvarHelper::~QuelvarHelper()
{
   // Every stream stops first, whoever started it, so nothing walks the lists that the
   // sessions' cleanup then frees and unpins; then every open session undoes what it started
   // while the board objects still exist.
   if (cleanupCompositeReady && (devicePtr == nullptr || devicePtr->getPowerRestoreFlag()))
   {
      // This pass asks only for streams the driver did not start. Those it did start are left to
      // the session cleanup and to the final pass, which must both come before the DMA objects are
      // destroyed.
      stopUnknownStreams();
      // A fresh status lets the cleanup start without an earlier error. Its outcome is dropped,
      // since a destructor has no caller to tell.
      nQVBRALS100::tStatus cleanupStatus;
      cleanupOperationComposite.cleanup(cleanupStatus);
      stopAllStreams();
   }

   // The reverse of the set-up order; each slot only when set.
   for (uint32_t remaining = kSetupTaskCount; remaining > 0; --remaining)
   {
      // The counter runs from 14 to 1 and the index from 13 to 0. Counting this way avoids an
      // unsigned index that would wrap at zero. After a partial set-up, the rows that were not
      // reached are visited too and have empty slots.
      const SetupTask& setupTask = kSetupTasks[remaining - 1];
      (this->*setupTask.destroy)();
   }
   // The checker composite and then the cleanup composite go with the members.
}

void QuelvarHelper::stopUnknownStreams()
{
   quiesceStreams(false);
}

void QuelvarHelper::stopAllStreams()
{
   quiesceStreams(true);
}

void QuelvarHelper::quiesceStreams(bool alsoDriverStarted)
{
   // The slot is empty when set-up ended before level 10. The test makes both public stop calls
   // harmless at lower levels, and protects the dereference below.
   if (!dmaObjectsTask.isSet())
   {
      return;
   }
   // Each pass has its own status, so a failure in the first does not keep the second from trying.
   nQVBRALS100::tStatus status;
   dmaObjectsTask->quiesceStreams(alsoDriverStarted ? WexelDMAControllers::kAllStreams
                                                    : WexelDMAControllers::kUnknownStreams,
                                  status);
   // One status covers the whole pass, so there is at most one debug line per call, even if
   // several streams failed to stop.
   if (status.isFatal())
   {
      qvsdbg_printfLevel(1, "qv5917: a DMA stream did not stop (%d)\n",
                         static_cast<int>(status.getCode()));
   }
}

// The answer comes from the slot itself, not from the tracker's level. A level without a row, such
// as 0 or 15, gives false.
bool QuelvarHelper::hasTask(uint32_t level) const
{
   // The checked function is private, so the assertion has to sit inside a member; at namespace
   // scope it would not compile. It also has to come after the table's definition, whose values it
   // reads.
   static_assert(setupTasksAreInLevelOrder(), "one set-up task per level 1 to 14, in order");
   for (const SetupTask& setupTask : kSetupTasks)
   {
      if (static_cast<uint32_t>(setupTask.level) == level)
      {
         return (this->*setupTask.isSet)();
      }
   }
   return false;
}

}  // namespace qv5917_driver
