#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

const char* const NonIsolatedRegMaps::kMapNames[kMapCount] = {
    "QuelvarNisoFpgaRegMap", "Ina231PowerMonitorRegMap", "Ina231RegMap12v", "Ina231RegMap33v"};
const char* const NonIsolatedRegMaps::kFpgaWindowName = "NisoFpgaWindow";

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
   _transferLock.create(status);
   registerMaps(status);
}

arm::DynamicAccessInterfaceBase& NonIsolatedRegMaps::mapOfName(uint32_t index)
{
   switch (index)
   {
      case 0:
         return _nisoFpgaRegMap;
      case 1:
         return _powerMonitorEngineRegMap;
      case 2:
         return _ina231RegMap12v;
      default:
         return _ina231RegMap33v;
   }
}

void NonIsolatedRegMaps::registerMaps(nQVBRALS100::tStatus& status)
{
   for (uint32_t i = 0; i < kMapCount && status.isNotFatal(); ++i)
   {
      _armDispatcher->add(kMapNames[i], mapOfName(i), _transferLock, status);
   }
   _deviceWindowDispatcher->add(kFpgaWindowName, _fpgaMemoryWindow, status);
}

NonIsolatedRegMaps::~NonIsolatedRegMaps()
{
   nQVBRALS100::tStatus dropped;
   _deviceWindowDispatcher->remove(kFpgaWindowName, dropped);
   for (uint32_t i = kMapCount; i-- > 0;)
   {
      _armDispatcher->remove(kMapNames[i], dropped);
   }
   _transferLock.destroy();
   // The stream-circuit set and then the memory window go with the members.
}

}  // namespace qv5917_driver
