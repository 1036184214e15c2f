/*
 * Maps the non-isolated FPGA and its power monitor engine out of BAR 0 and publishes the register
 * maps, the stream-circuit FIFOs and a raw memory window by name. One BAR window backs the FPGA
 * map, the front end and the memory window; the other backs the engine map, whose registers in
 * turn carry the two INA231 maps. A single transfer lock is shared by the named maps, the FIFOs,
 * the memory window and the INA231 accessors. It is created before the first name is published and
 * destroyed after the last is withdrawn.
 */
#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

typedef NonIsolatedRegMaps::tRegistrations::Row Row;

}  // namespace

// The rows share one lock because the maps share hardware: both INA231 maps work through registers
// of the power monitor map, so a use of one by name could otherwise cut into a transfer of
// another.
const NonIsolatedRegMaps::tRegistrations::Table NonIsolatedRegMaps::kRegistrations = {
    {"QuelvarNisoFpgaRegMap", &Row::memberAt<&NonIsolatedRegMaps::_nisoFpgaRegMap>,
     &Row::mutexAt<&NonIsolatedRegMaps::_transferLock>},
    {"Ina231PowerMonitorRegMap", &Row::memberAt<&NonIsolatedRegMaps::_powerMonitorEngineRegMap>,
     &Row::mutexAt<&NonIsolatedRegMaps::_transferLock>},
    {"Ina231RegMap12v", &Row::memberAt<&NonIsolatedRegMaps::_ina231RegMap12v>,
     &Row::mutexAt<&NonIsolatedRegMaps::_transferLock>},
    {"Ina231RegMap33v", &Row::memberAt<&NonIsolatedRegMaps::_ina231RegMap33v>,
     &Row::mutexAt<&NonIsolatedRegMaps::_transferLock>},
};

// The member declarations must keep this order: the BAR windows before whatever takes their
// adapters, the transfer lock before the memory window, the FPGA map before the stream-circuit
// set, and the engine map before the accessors that take the addresses of its registers.
NonIsolatedRegMaps::NonIsolatedRegMaps(const TMX9RegMaps::tWindow& bar0,
                                       pelmok::ARMDispatcher* armDispatcher,
                                       devicewindow::DeviceWindowDispatcher* deviceWindowDispatcher,
                                       nQVBRALS100::tStatus& status)
    : _armDispatcher(armDispatcher),
      _deviceWindowDispatcher(deviceWindowDispatcher),
      _fpgaWindow(bar0, tNisoFpgaRegMap::kWindowBarOffset, tNisoFpgaRegMap::kWindowMappedSize,
                  status),
      _powerMonitorWindow(bar0, tPowerMonitorEngineRegMap::kWindowBarOffset,
                          tPowerMonitorEngineRegMap::kWindowMappedSize, status),
      _fpgaFrontEnd(_fpgaWindow.getAdapter()),
      _fpgaMemoryAdapter(_fpgaWindow.getAdapter(), kFpgaWindowSize),
      _transferLock(),
      _fpgaMemoryWindow(&_fpgaMemoryAdapter, _transferLock, status),
      _nisoFpgaRegMap(_fpgaWindow.getAdapter(), 0u, 0u, 0xFFFFFFFFu),
      _powerMonitorEngineRegMap(_powerMonitorWindow.getAdapter(), 0u, 0u, 0xFFFFFFFFu),
      _requiredRegs(&_fpgaFrontEnd, kRequiredRegsBase, 0u, kRequiredRegsWindowSize),
      _streamCircuitRegMaps(&_nisoFpgaRegMap, bar0, armDispatcher, status),
      _powerMonitorAccessor12v(&_powerMonitorEngineRegMap.Ina231ConfigReg,
                               &_powerMonitorEngineRegMap.Ina231ReadReg, &_transferLock),
      _powerMonitorAccessor33v(&_powerMonitorEngineRegMap.Ina231ConfigReg,
                               &_powerMonitorEngineRegMap.Ina231ReadReg, &_transferLock),
      _ina231RegMap12v(&_powerMonitorAccessor12v, 0u, 0u, 0xFFFFFFFFu),
      _ina231RegMap33v(&_powerMonitorAccessor33v, 0u, 0u, 0xFFFFFFFFu)
{
   QVSDBG_ASSERT(armDispatcher != nullptr && deviceWindowDispatcher != nullptr);
   // Some members already refer to this lock, but it was only constructed until now. It has to be
   // created before the FIFOs and maps are registered, since a user who finds them by name may
   // take it at once.
   _transferLock.create(status);
   _streamCircuitRegMaps.registerFifos(_transferLock, status);
   // There is no early return between these steps; an earlier failure reaches each of them through
   // the status.
   _registrations.add(*_armDispatcher, *this, kRegistrations, status);
   _fpgaWindowRegistration.add(*_deviceWindowDispatcher, kFpgaWindowName, _fpgaMemoryWindow,
                               nullptr, status);
}

NonIsolatedRegMaps::~NonIsolatedRegMaps()
{
   // Names are withdrawn in the reverse of the order in which they were added. Leaving this to the
   // handles' own destructors would be too late, as those run after this body, when the lock is
   // already gone.
   _fpgaWindowRegistration.remove();
   _registrations.remove();
   _streamCircuitRegMaps.removeFifos();
   // Comes last because the registrations removed above were made with this lock.
   _transferLock.destroy();
   // The stream-circuit set and then the memory window go with the members.
}

}  // namespace qv5917_driver
