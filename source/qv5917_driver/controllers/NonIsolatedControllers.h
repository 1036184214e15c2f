// The controllers of the non-isolated side, built over the non-isolated register maps at
// setup level 5:
//   - the board error block of the non-isolated FPGA: its error-to-mux-input map, the error
//     map, and the occurrence error controller over an occurrence mux (0x260, one input per
//     entry of the input map) and an error manager (configuration 0x94, first error 0x264).
//     That controller is the board error controller of the isolated controller set;
//   - the power controller (transformer start-up and power monitors, setup level 6);
//   - the cooling-mode setting, whose listener is the power controller;
//   - the records and time-out codes of the isolated-communication handshake that the
//     isolated FPGA download runs;
//   - the temperature sensor controller.
// Construction allocates the mux and the manager (kStatusMemoryFull when that fails) and creates the
// cooling-mode setting's mutex (kStatusMemoryFull); nothing touches the hardware. Destruction runs in the
// reverse order.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <qv5917_driver_codegen/ErrorMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>
#include <tavik_shared/OccurrenceErrorController.h>
#include <tavik_shared/OccurrenceErrorManager.h>
#include <tavik_shared/OccurrenceMux.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/controllers/CoolingModeSetting.h>
#include <qv5917_driver/controllers/PowerController.h>
#include <qv5917_driver/controllers/TemperatureSensorController.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

class Caps;
class NonIsolatedRegMaps;

class NonIsolatedControllers
{
public:
   typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap tNisoFpgaRegMap;
   typedef tavik_shared::OccurrenceMux<
       tNisoFpgaRegMap::tOccurrenceMuxConfigRegType, tNisoFpgaRegMap::tOccurrenceMuxStatusRegType,
       qv5917_regmaps::nQuelvarNisoFpgaRegMap::OccurrenceMuxActionType,
       qv5917_regmaps::nQuelvarNisoFpgaRegMap::kOccurrenceMuxDisableInput,
       qv5917_regmaps::nQuelvarNisoFpgaRegMap::kOccurrenceMuxEnableInput>
       tBoardOccurrenceMux;
   typedef tavik_shared::OccurrenceErrorManager<
       tNisoFpgaRegMap::tNisoFpgaConfigReg, tNisoFpgaRegMap::tOccurrenceRegType,
       &tNisoFpgaRegMap::tNisoFpgaConfigReg::writeEnableNisoBoardErrorManagerStb,
       &tNisoFpgaRegMap::tNisoFpgaConfigReg::writeDisableNisoBoardErrorManagerLatchStb>
       tBoardErrorManager;

   // Time-out codes of the isolated-communication handshake.
   static constexpr int64_t kStartupCompleteTimeoutCode = kStatusDcBusStartupNotComplete;
   static constexpr int64_t kHandshakeStateTimeoutCode = kStatusIsoCommHandshakeStateMissing;

   // regMaps and checkers are borrowed; coolingModeState is the board device's; capsTask is
   // the level-2 task, whose record gives the requested cooling mode.
   NonIsolatedControllers(NonIsolatedRegMaps& regMaps,
                          dravk::HardwareStateCheckerComposite& checkers,
                          CoolingModeState* coolingModeState, Caps* capsTask,
                          nQVBRALS100::tStatus& status);
   virtual ~NonIsolatedControllers();

   tavik_shared::OccurrenceErrorController& getBoardErrorController()
   {
      return _boardErrorController;
   }
   const qv5917_driver_codegen::ErrorMap& getErrorMap() const { return _errorMap; }
   PowerController& getPowerController() { return _powerController; }
   CoolingModeSetting& getCoolingModeSetting() { return _coolingModeSetting; }
   TemperatureSensorController& getTemperatureSensorController()
   {
      return _temperatureSensorController;
   }
   tNisoFpgaRegMap::tIsoCommConfigReg* getIsoCommConfigReg() { return _isoCommConfigReg; }
   tNisoFpgaRegMap::tIsoCommStatusReg* getIsoCommStatusReg() { return _isoCommStatusReg; }

private:
   // The error manager and the mux of the board error block, shared with the controller.
   struct BoardErrorDrivers
   {
      BoardErrorDrivers(tNisoFpgaRegMap& map, uint64_t inputCount, nQVBRALS100::tStatus& status);
      qvhtl::SharedPtr<tavik_shared::ErrorManagerInterface> manager;
      qvhtl::SharedPtr<tavik_shared::OccurrenceMuxInterface> mux;
   };

   dravk::HardwareStateCheckerComposite* _checkers;
   const NisoBoardErrorMuxInputMap _inputMap;
   const qv5917_driver_codegen::ErrorMap _errorMap;
   BoardErrorDrivers _boardErrorDrivers;  // dropped once the controller holds them
   tavik_shared::OccurrenceErrorController _boardErrorController;
   PowerController _powerController;
   CoolingModeSetting _coolingModeSetting;
   tNisoFpgaRegMap::tIsoCommConfigReg* _isoCommConfigReg;
   tNisoFpgaRegMap::tIsoCommStatusReg* _isoCommStatusReg;
   TemperatureSensorController _temperatureSensorController;

   NonIsolatedControllers(const NonIsolatedControllers&) = delete;
   NonIsolatedControllers& operator=(const NonIsolatedControllers&) = delete;
};

}  // namespace qv5917_driver
