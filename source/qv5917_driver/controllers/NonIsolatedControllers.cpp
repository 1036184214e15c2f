/*
 * Wires the non-isolated side's board-error, power, cooling-mode and temperature controllers to
 * their registers. The error manager and mux are created first and handed to the board error
 * controller as shared pointers. The power controller is built before the cooling-mode setting,
 * which keeps its address as listener.
 */
#include <qv5917_driver/controllers/NonIsolatedControllers.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/numeric_cast.h>
#include <tavik_caps_manager/Caps.h>

#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>
#include <qv5917_driver/setupTeardownTask/Caps.h>

namespace qv5917_driver
{

namespace
{

// Yields mode 0 when there is no task or the task has no record, so construction needs neither.
uint32_t requestedCoolingModeOf(const Caps* capsTask)
{
   return capsTask != nullptr && capsTask->capsPtr != nullptr
              ? capsTask->capsPtr->requestedCoolingMode
              : 0;
}

}  // namespace

// The mux takes its input count as eight bits, so the input map can describe at most 255 inputs.
NonIsolatedControllers::BoardErrorDrivers::BoardErrorDrivers(tNisoFpgaRegMap& map,
                                                             uint64_t inputCount,
                                                             nQVBRALS100::tStatus& status)
    : manager(new (status, false)
                  tBoardErrorManager(&map.NisoFpgaConfigReg, &map.OccurrenceRegType),
              status),
      mux(new (status, false)
              tBoardOccurrenceMux(&map.OccurrenceMuxConfigRegType, &map.OccurrenceMuxStatusRegType,
                                  qvsdbg::numeric_cast<uint8_t>(inputCount)),
          status)
{
}

// _inputMap must be declared before _boardErrorDrivers, because its number of inputs sizes the
// mux.
NonIsolatedControllers::NonIsolatedControllers(NonIsolatedRegMaps& regMaps,
                                               dravk::HardwareStateCheckerComposite& checkers,
                                               CoolingModeState* coolingModeState, Caps* capsTask,
                                               nQVBRALS100::tStatus& status)
    : _checkers(&checkers),
      _inputMap(),
      _errorMap(),
      _boardErrorDrivers(regMaps.getNisoFpgaRegMap(), _inputMap.getNumberOfInputs(), status),
      _boardErrorController(_boardErrorDrivers.manager, _boardErrorDrivers.mux, &_inputMap,
                            &_errorMap),
      _powerController(&regMaps.getNisoFpgaRegMap(), &regMaps.getPowerMonitorEngineRegMap(),
                       &regMaps.getIna231RegMap12v(), &regMaps.getIna231RegMap33v()),
      _coolingModeSetting(requestedCoolingModeOf(capsTask), &_powerController, coolingModeState,
                          status),
      _isoCommConfigReg(&regMaps.getNisoFpgaRegMap().IsoCommConfigReg),
      _isoCommStatusReg(&regMaps.getNisoFpgaRegMap().IsoCommStatusReg),
      _temperatureSensorController(&regMaps.getNisoFpgaRegMap(), &checkers)
{
   // These pointers only carry the drivers into the board error controller. Once they are cleared,
   // the controller's own references decide how long the manager and mux live.
   _boardErrorDrivers.manager.reset();
   _boardErrorDrivers.mux.reset();
}

// Reverse destruction removes the cooling-mode setting before the power controller it notifies.
NonIsolatedControllers::~NonIsolatedControllers() {}

}  // namespace qv5917_driver
