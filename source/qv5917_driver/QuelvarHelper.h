// The board helper: the one object that owns everything the board device needs beyond its own
// framework state.
//
// The board device creates it in its set-up hook and deletes it in its tear-down hook. The
// constructor brings the board up from nothing: one set-up task per level 1 to 14, in the order of
// one table (kSetupTasks), each on the tracker's status, advancing the tracker after each; set-up
// stops at the tracker's target (kStatusSetupLevelReached) or at the first failing task, whose
// error stays in the tracker. The destructor stops the streams the driver did not start, runs
// the cleanup of every open session, stops every stream left, then tears the tasks down in the
// reverse order of the table.
//
// Every board-device operation that needs a board object reaches it as a service: a typed object
// that the task of one level publishes (QuelvarServices.h lists which task publishes which
// service). service<S>() answers null while that level is not set up or when this build does not
// create the service yet; the board device answers such a call from one place
// (answerUnlessServed, services/ServeOrAnswer.h). The IO gate of the calling operation guarantees
// the setup level the operation needs. The helper takes no lock of its own.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/setup/SetupTracker.h>
#include <qv5917_shared/SetupLevel.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/CustomResetParameters.h>
#include <qv5917_driver/utilities/SetupTaskWrapper.h>

namespace nQVBRAL000
{
class tPCIDevice;
}

namespace qv5917_driver
{

// The task classes of the fourteen setup levels (setupTeardownTask/).
class RegiDispatchers;
class Caps;
class TMX9Objects;
class NonIsolatedFirmwareDownload;
class NonIsolatedObjects;
class PowerMonitorsTask;
class IsolatedFirmwareDownload;
class SubroutinePackageRegister;
class IsolatedObjects;
class DMAObjects;
class LoadCalibrationValues;
class RoutingObjects;
class LocalRAMConfigure;
class BoardStartup;

// A row of the service table (QuelvarServices.h): which task slot publishes service S.
template <class S>
struct ServiceOf;

class QuelvarHelper
{
public:
   typedef dravk::SetupTracker<qv5917_shared::SetupLevel> tSetupTracker;

   // Capacity reserved in the helper's cleanup list.
   static constexpr uint64_t kCleanupCapacity = 1;

   // Brings the board up to the tracker's target level. The tracker's status is the status
   // of the whole construction and of every task; the outcome is the tracker's current level
   // and status. Arguments: the board device; the event descriptor of the request that started
   // the set-up; the custom reset parameters (zero when the reset carried none; the device
   // checked that the two counts fit in 32 bits); the board device's cooling-mode state; the
   // device's setup tracker.
   QuelvarHelper(nQVBRAL000::tPCIDevice* device,
                 const nQVBRAL000::tEventDescriptor& eventDescriptor,
                 const CustomResetParameters& parameters, CoolingModeState* coolingModeState,
                 tSetupTracker& tracker);

   // Stops the streams the driver did not start, runs every open session's cleanup, stops
   // every stream left (statuses dropped; a stream that does not stop leaves a debug line),
   // then tears the tasks down from level
   // 14 to level 1, then the checker composite and the cleanup composite. Never fails.
   virtual ~QuelvarHelper();

   // The service S, published by the task of its level: null while that level is not set up, or
   // when this build does not create S yet. Defined in QuelvarServices.h.
   template <class S>
   [[nodiscard]] S* service();

   // Stop the board's streams (DMAObjects::quiesceStreams) when the DMA objects exist: those
   // the driver did not start, or every one. They have no caller to answer (a close, a
   // teardown): a stream that does not stop within its bounded stop leaves a debug line with
   // the stop's code.
   void stopUnknownStreams();
   void stopAllStreams();

   // The helper's own cleanup list: one entry per open session.
   [[nodiscard]] dravk::CleanupOperationComposite& getCleanupOperationComposite()
   {
      return cleanupOperationComposite;
   }
   // The hardware-state checkers that the tasks of levels 3, 5 and 9 add.
   [[nodiscard]] dravk::HardwareStateCheckerComposite& getHardwareStateCheckerComposite()
   {
      return hardwareStateCheckerComposite;
   }

   // ---- set-up state (tests and diagnostics) ----

   // Whether the task of level (1 to 14) exists.
   [[nodiscard]] bool hasTask(uint32_t level) const;
   // False when the helper's cleanup list could not be built: no session can hang in.
   [[nodiscard]] bool hasCleanupList() const { return cleanupCompositeReady; }

private:
   typedef qv5917_shared::SetupLevel Level;
   // The rows of the service table reach the task slots.
   template <class S>
   friend struct ServiceOf;

   // What the set-up tasks are built from besides the helper's own members.
   struct SetupInputs
   {
      const nQVBRAL000::tEventDescriptor& eventDescriptor;
      const CustomResetParameters& parameters;
   };

   // One set-up task: its level, how it is built from the helper and the inputs (on the set-up
   // status), how it is torn down and whether it exists.
   struct SetupTask
   {
      Level::type level;
      void (*create)(QuelvarHelper& helper, const SetupInputs& inputs,
                     nQVBRALS100::tStatus& status);
      void (QuelvarHelper::*destroy)();
      bool (QuelvarHelper::*isSet)() const;
   };

   static constexpr uint32_t kSetupTaskCount = 14;

   void quiesceStreams(bool alsoDriverStarted);
   // The set-up tasks in set-up order, one per level 1 to 14: set-up runs them first to last,
   // teardown destroys them last to first, hasTask looks them up.
   static const SetupTask kSetupTasks[kSetupTaskCount];

   template <auto Slot>
   static constexpr SetupTask task(Level::type level,
                                   void (*create)(QuelvarHelper&, const SetupInputs&,
                                                  nQVBRALS100::tStatus&))
   {
      return {level, create, &QuelvarHelper::destroyTask<Slot>, &QuelvarHelper::taskIsSet<Slot>};
   }
   template <auto Slot>
   void destroyTask()
   {
      (this->*Slot).destroy();
   }
   template <auto Slot>
   bool taskIsSet() const
   {
      return (this->*Slot).isSet();
   }
   static constexpr bool setupTasksAreInLevelOrder();

   // Records that level was set up; marks kStatusSetupLevelReached at a target below the highest
   // level.
   void advance(tSetupTracker& tracker, Level::type level);

   nQVBRAL000::tPCIDevice* devicePtr;
   dravk::CleanupOperationComposite cleanupOperationComposite;
   dravk::HardwareStateCheckerComposite hardwareStateCheckerComposite;
   CoolingModeState* coolingModeStatePtr;
   // False when the cleanup list could not be built (its mutex or storage is missing).
   bool cleanupCompositeReady;

   // The task slots; kSetupTasks gives their levels and order.
   SetupTaskWrapper<RegiDispatchers> regiDispatchersTask;
   SetupTaskWrapper<Caps> capsTask;
   SetupTaskWrapper<TMX9Objects> tmx9ObjectsTask;
   SetupTaskWrapper<NonIsolatedFirmwareDownload> nonIsolatedDownloadTask;
   SetupTaskWrapper<NonIsolatedObjects> nonIsolatedObjectsTask;
   SetupTaskWrapper<PowerMonitorsTask> powerMonitorsTask;
   SetupTaskWrapper<IsolatedFirmwareDownload> isolatedDownloadTask;
   SetupTaskWrapper<SubroutinePackageRegister> subroutinePackageRegisterTask;
   SetupTaskWrapper<IsolatedObjects> isolatedObjectsTask;
   SetupTaskWrapper<DMAObjects> dmaObjectsTask;
   SetupTaskWrapper<LoadCalibrationValues> loadCalibrationValuesTask;
   SetupTaskWrapper<RoutingObjects> routingObjectsTask;
   SetupTaskWrapper<LocalRAMConfigure> localRAMConfigureTask;
   SetupTaskWrapper<BoardStartup> boardStartupTask;

   QuelvarHelper(const QuelvarHelper&) = delete;
   QuelvarHelper& operator=(const QuelvarHelper&) = delete;
};

}  // namespace qv5917_driver
