// The board helper: the one object that owns everything the board device needs beyond its own
// framework state.
//
// The board device creates it in its set-up hook and deletes it in its tear-down hook. The
// constructor brings the board up from nothing: one set-up task per level 1 to 14, in the order of
// one table (kSetupTasks), each on the tracker's status, advancing the tracker after each; set-up
// stops at the tracker's target (kStatusSetupLevelReached) or at the first failing task, whose
// error stays in the tracker. The destructor runs the cleanup of every open session, then tears the
// tasks down in the reverse order of the table.
//
// Every board-device operation that needs a board object reaches it through the operations
// below. The IO gate of the calling operation guarantees the setup level the operation needs.
// An operation whose serving object this build does not create yet answers kStatusNotSupported (not
// supported) and touches nothing; a getter of such an object returns null, and its caller
// answers kStatusNotSupported in turn.
//
// Unless noted, an operation takes the caller's status last and returns at once when it
// already holds an error. The helper takes no lock of its own.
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
namespace pelmok
{
class ARMDispatcher;
}
namespace devicewindow
{
class DeviceWindowDispatcher;
}
namespace storagemap
{
class StorageMapDispatcher;
}
namespace hlvdma
{
class DMADispatcher;
}
namespace qvark
{
class RoutingResourcesManagerInterface;
}
namespace halvanesharedsource
{
class KernelSession;
}
namespace tavik_caps
{
struct Caps;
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

class IsolatedControllers;
class NonIsolatedControllers;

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

   // Runs every open session's cleanup (status dropped), then tears the tasks down from level
   // 14 to level 1, then the checker composite and the cleanup composite. Never fails.
   virtual ~QuelvarHelper();

   // ---- getters of level objects (no status) ----

   // Level 1: the three name-keyed dispatchers (asserts that level 1 exists).
   [[nodiscard]] pelmok::ARMDispatcher* getARMDispatcher();
   [[nodiscard]] devicewindow::DeviceWindowDispatcher* getDeviceWindowDispatcher();
   [[nodiscard]] storagemap::StorageMapDispatcher* getStorageMapDispatcher();
   // Level 12: the routing-resources manager; null while this build has no routing objects.
   [[nodiscard]] qvark::RoutingResourcesManagerInterface* getRoutingResourcesManager();
   // Level 10: the DMA dispatcher; null below level 10.
   [[nodiscard]] hlvdma::DMADispatcher* getDMADispatcher();
   // Level 9: the isolated controller set; null while this build does not create it.
   [[nodiscard]] IsolatedControllers* getIsolatedControllers();
   // Level 5: the non-isolated controller set (asserts that level 5 exists).
   [[nodiscard]] NonIsolatedControllers* getNonIsolatedControllers();
   // The helper's own cleanup list: one entry per open session.
   dravk::CleanupOperationComposite& getCleanupOperationComposite();
   // The hardware-state checkers that the tasks of levels 3, 5 and 9 add.
   dravk::HardwareStateCheckerComposite& getHardwareStateCheckerComposite();
   // Level 2: the board's capability record, and its model name (assert that it was chosen).
   const tavik_caps::Caps* getCaps();
   const char* getModelName();

   // ---- board information and state ----

   // The board serial number from the "Manufacturing" storage map of level 3; 0 on error.
   uint32_t getSerialNumber(nQVBRALS100::tStatus& status);
   // Runs the hardware-state-checker composite (the first argument is not used).
   void checkHardwareState(uint64_t unused, nQVBRALS100::tStatus& status);
   // The raw temperature reading (the low 16 bits of the sensor register, also after a
   // time-out); 0 on an incoming error.
   uint16_t readTemperatureSensor(nQVBRALS100::tStatus& status);
   // Cooling mode (source 1: override, 2: plain set); the value is taken as its low 8 bits.
   void setCoolingMode(uint32_t coolingMode, uint32_t source, nQVBRALS100::tStatus& status);
   // The stored cooling mode (no status).
   uint32_t getCoolingMode();
   // The board's requested cooling mode, from its capability record (no status).
   uint32_t getRequestedCoolingMode();
   // True when either compliance flag of the channel is set.
   bool queryInCompliance(uint8_t channel, nQVBRALS100::tStatus& status);

   // ---- subroutines and the sequence engine ----

   uint32_t getNumSubroutines(nQVBRALS100::tStatus& status);
   // Copies count IDs and count start addresses (u32 each) to the two user addresses; a null
   // address gives kStatusNullSubroutineBuffer, a count other than getNumSubroutines
   // kStatusSubroutineCountMismatch.
   void getSubroutines(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                       uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
                       uint32_t subroutineCount, nQVBRALS100::tStatus& status);
   // Runs the subroutine and waits at most timeout microseconds (kStatusSubroutineTimeout on a
   // time-out).
   void executeSubroutine(uint32_t subroutineId, uint32_t timeout, nQVBRALS100::tStatus& status);
   // Start and reset add and remove the engine's cleanup operation in the calling session's
   // cleanup list.
   void startSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint64_t channelMask, uint32_t commandCount,
                            nQVBRALS100::tStatus& status);
   void resetSequenceEngine(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint64_t channelMask, nQVBRALS100::tStatus& status);
   bool isSequenceEngineRunning(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t channelMask, nQVBRALS100::tStatus& status);

   // ---- measure unit, calibration and hardware errors ----

   // configuration: the 64-byte measure-unit configuration record.
   void configureMeasureUnit(uint32_t kind, const uint8_t* configuration, bool armedMode,
                             nQVBRALS100::tStatus& status);
   // Arm and reset add and remove the measure unit's cleanup operation in the session's list.
   void armMeasureUnit(halvanesharedsource::KernelSession* session, uint32_t channel,
                       nQVBRALS100::tStatus& status);
   void resetMeasureUnit(halvanesharedsource::KernelSession* session, uint32_t channel,
                         nQVBRALS100::tStatus& status);
   // Copies the 40-byte measurement record to the user address (kStatusInvalidParameter for a null
   // address or a size other than 40).
   void getMeasurement(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel,
                       uint32_t kind, uint64_t bufferAddress, uint32_t bufferSize,
                       nQVBRALS100::tStatus& status);
   // Copies the 32-byte hardware-error report to the user address (kStatusInvalidParameter for a
   // null address or a size other than 32).
   void getHardwareErrors(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                          uint64_t bufferAddress, uint32_t bufferSize,
                          nQVBRALS100::tStatus& status);
   void checkBoardAndChannelBasedHardwareErrors(uint64_t channelMask, nQVBRALS100::tStatus& status);
   void clearChannelBasedHardwareErrors(uint64_t channelMask, nQVBRALS100::tStatus& status);
   void checkMeasureFIFOOverflowStatus(uint64_t channelMask, nQVBRALS100::tStatus& status);
   // Fills count samples of the modulator index (above 3: kStatusInvalidParameter).
   void fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index, uint64_t* samples,
                                        uint32_t sampleCount, nQVBRALS100::tStatus& status);
   void loadCalibrationToFirmwareFromStorageMapSoftcopy(uint64_t channelMask,
                                                        nQVBRALS100::tStatus& status);

   // ---- triggers and events ----

   // Fires the software trigger (0x40A to 0x40D; others kStatusNotSupported); true when it was
   // seen.
   bool overrideTrigger(uint64_t unused, uint32_t triggerId, nQVBRALS100::tStatus& status);
   // Whether the event's latch bit is set; an unknown event ID gives kStatusInvalidSelector.
   bool checkEventLatch(uint64_t channelMask, uint16_t eventId, nQVBRALS100::tStatus& status);
   void clearEventLatch(uint64_t channelMask, uint16_t eventId, nQVBRALS100::tStatus& status);
   void clearAllEventLatches(uint64_t channelMask, nQVBRALS100::tStatus& status);

   // ---- routing and auxiliary IO ----

   // configuration: eight 32-bit words.
   void setAuxiliaryIoConfig(const uint32_t* configuration, nQVBRALS100::tStatus& status);
   // Hand the routing resources to the manager, and withdraw them (nothing without level 12).
   void setRoutingResources();
   void clearRoutingResources();

   // ---- DMA waits ----

   // Waits until the channel has moved byteCount bytes past referenceCount, or timeout
   // passes; a time-out sets *timedOut to 1 instead of failing.
   void waitUntilBytesTransferred(uint32_t dmaChannel, uint64_t referenceCount, uint64_t byteCount,
                                  uint32_t timeout, uint8_t* timedOut,
                                  nQVBRALS100::tStatus& status);
   // Wakes the channel's waiter with kStatusWaitCancelled (no status).
   void cancelWaitUntilBytesTransferred(uint32_t dmaChannel);
   // Wakes every DMA waiter with kStatusSessionInvalid and refuses later waits with it, so
   // that an IO suspension's drain always ends (no status).
   void notifyAllDMAWaiters();
   // DMA waits are admitted again when IO resumes.
   void openDMAWaits();

   // ---- set-up state (tests and diagnostics) ----

   // Whether the task of level (1 to 14) exists.
   [[nodiscard]] bool hasTask(uint32_t level) const;
   // False when the helper's cleanup list could not be built: no session can hang in.
   [[nodiscard]] bool hasCleanupList() const { return cleanupCompositeReady; }

private:
   typedef qv5917_shared::SetupLevel Level;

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
