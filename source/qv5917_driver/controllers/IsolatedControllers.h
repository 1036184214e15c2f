// The isolated controller set: every controller of the isolated side, built at level 9 over
// the isolated maps, in this order (each member given the status; after an error the later
// members are built inert):
//    1 local RAM controller          2 interrupt generator controller
//    3 subroutine dispatcher         4 sequence-engine controller (checkers, dispatcher)
//    5 measure unit controller (channel map, desired state)
//    6 calibration controllers       7 the event-latch status and clear registers (0x196)
//    8 measure-FIFO overflow controller
//    9 error map                    10-13 the start, source, sequence-advance and main-measure
//                                          trigger overrides (each enables its override input;
//                                          teardown disables them in the order 13, 12, 11, 10)
//   14 isolated board error-to-mux-input map
//   15 isolated channel input map   16 error controller factory
//   17 error-controller collection (channel 0)
// and 20 the channel controller; then, while the status stays clean, 18 the hardware-error controller (its lock before the
// mailbox's; its first-error cache one entry per channel controller) and 19 its checker, which
// joins the board's hardware-state checkers. Destruction takes the checker out of the
// checkers, releases 19 and 18, then the members in the reverse order of construction.
#pragma once

#include <stdint.h>

#include <brenicTools/LocalRAMController.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <qv5917_driver_codegen/ErrorMap.h>
#include <qv5917_driver_codegen/IsoBoardErrorMuxInputMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>
#include <tavik_shared/ErrorControllerCollection.h>
#include <tavik_shared/HardwareErrorChecker.h>
#include <tavik_shared/HardwareErrorController.h>

#include <qv5917_driver/controllers/ErrorControllerFactory.h>
#include <qv5917_driver/controllers/InterruptGeneratorController.h>
#include <qv5917_driver/controllers/isolated/CalibrationControllers.h>
#include <qv5917_driver/controllers/isolated/ChannelController.h>
#include <qv5917_driver/controllers/isolated/MeasureFIFOOverflowStatusController.h>
#include <qv5917_driver/controllers/isolated/MeasureUnitController.h>
#include <qv5917_driver/controllers/isolated/SequenceEngineController.h>
#include <qv5917_driver/controllers/isolated/TriggerOverrideControllers.h>
#include <qv5917_driver/dispatchers/SubroutineDispatcher.h>
#include <qv5917_driver/regMaps/IsolatedRegMaps.h>

namespace qv5917_driver
{

class NonIsolatedRegMaps;

class IsolatedControllers
{
public:
   typedef brenictools::LocalRAMController<qv5917_regmaps::tQuelvarIsoFpgaRegMap>
       tLocalRAMController;
   typedef tavik_shared::HardwareErrorControllerInterface<tavik_shared::HardwareErrors>
       tHardwareErrorController;
   typedef qv5917_regmaps::tQuelvarIsoChannelRegmap::tChannelEventLatchStatusReg
       tEventLatchStatusReg;
   typedef qv5917_regmaps::tQuelvarIsoChannelRegmap::tChannelEventLatchClearReg
       tEventLatchClearReg;
   // The channels of this board: channel 0 only.
   static constexpr uint64_t kChannels = 1;

   // Every input is borrowed except the registrar, of which the set keeps its own copy.
   IsolatedControllers(IsolatedRegMaps& regMaps, NonIsolatedRegMaps& nonIsolatedRegMaps,
                       const qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface>& registrar,
                       tavik_shared::ErrorControllerInterface& nisoBoardErrorController,
                       dravk::HardwareStateCheckerComposite& checkers,
                       const nQVBRAL000::tDeviceCore* device, nQVBRALS100::tStatus& status);
   ~IsolatedControllers();

   tLocalRAMController& getLocalRAMController() { return _localRAMController; }
   InterruptGeneratorController& getInterruptGeneratorController() { return _interruptGenerator; }
   SubroutineDispatcher& getSubroutineDispatcher() { return _subroutineDispatcher; }
   SequenceEngineController& getSequenceEngineController() { return _sequenceEngine; }
   tStartTriggerOverride& getStartTriggerOverride() { return _startOverride; }
   tSourceTriggerOverride& getSourceTriggerOverride() { return _sourceOverride; }
   tSequenceAdvanceTriggerOverride& getSequenceAdvanceTriggerOverride()
   {
      return _sequenceAdvanceOverride;
   }
   tMainMeasureTriggerOverride& getMainMeasureTriggerOverride() { return _mainMeasureOverride; }
   MeasureUnitController& getMeasureUnitController() { return _measureUnit; }
   CalibrationControllers& getCalibrationControllers() { return _calibration; }
   MeasureFIFOOverflowStatusController& getMeasureFIFOOverflowController()
   {
      return _measureFIFOOverflow;
   }
   ChannelController& getChannelController() { return _channel; }
   tEventLatchStatusReg* getEventLatchStatusReg() { return _eventLatchStatusReg; }
   tEventLatchClearReg* getEventLatchClearReg() { return _eventLatchClearReg; }
   // The lock under which the channel's registers are set and written, and their soft copies
   // read (the mailbox's, which every writer of them by name holds too).
   nQVBRAL000::tMutex& getRegisterLock() { return *_registerLock; }
   // Null when the set was built with an error.
   tHardwareErrorController* getHardwareErrorController() { return _hardwareErrorController.get(); }
   const tavik_shared::ErrorControllerCollection& getErrorControllers() const
   {
      return _errorControllers;
   }

private:
   void buildHardwareErrorController(tavik_shared::ErrorControllerInterface& nisoBoardController,
                                     nQVBRAL000::tMutex* mailboxLock,
                                     nQVBRALS100::tStatus& status);

   tLocalRAMController _localRAMController;
   InterruptGeneratorController _interruptGenerator;
   SubroutineDispatcher _subroutineDispatcher;
   SequenceEngineController _sequenceEngine;
   MeasureUnitController _measureUnit;
   CalibrationControllers _calibration;
   tEventLatchStatusReg* _eventLatchStatusReg;
   tEventLatchClearReg* _eventLatchClearReg;
   nQVBRAL000::tMutex* _registerLock;
   MeasureFIFOOverflowStatusController _measureFIFOOverflow;
   const qv5917_driver_codegen::ErrorMap _errorMap;
   tStartTriggerOverride _startOverride;
   tSourceTriggerOverride _sourceOverride;
   tSequenceAdvanceTriggerOverride _sequenceAdvanceOverride;
   tMainMeasureTriggerOverride _mainMeasureOverride;
   const IsoBoardErrorMuxInputMap _boardInputMap;
   const IsoChannelErrorMuxInputMap _channelInputMap;
   ErrorControllerFactory _errorControllerFactory;
   tavik_shared::ErrorControllerCollection _errorControllers;
   qvhtl::SharedPtr<tHardwareErrorController> _hardwareErrorController;
   qvhtl::SharedPtr<dravk::HardwareStateCheckerInterface> _hardwareErrorChecker;
   ChannelController _channel;
   dravk::HardwareStateCheckerComposite* _checkers;
   dravk::ScopedChecker _checkerRegistration;

   IsolatedControllers(const IsolatedControllers&) = delete;
   IsolatedControllers& operator=(const IsolatedControllers&) = delete;
};

}  // namespace qv5917_driver
