#include <qv5917_driver/regMaps/IsolatedRegMaps.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

// A member's name: the isolated FPGA map's name, "_" and the member's suffix.
#define QV_ISO_FPGA_REG_MAP_NAME "QuelvarIsoFpgaRegMap"
const char* const IsolatedRegMaps::kMapNames[kMapCount] = {
    QV_ISO_FPGA_REG_MAP_NAME,
    QV_ISO_FPGA_REG_MAP_NAME "_"
                             "QuelvarIsoChannel_QuelvarIsoChannelRegmap",
    QV_ISO_FPGA_REG_MAP_NAME "_"
                             "QuelvarIsoChannelDesiredState_QuelvarStateRegmap",
    QV_ISO_FPGA_REG_MAP_NAME "_"
                             "QuelvarIsoChannelActualState_QuelvarStateRegmap",
};
#undef QV_ISO_FPGA_REG_MAP_NAME
const char* const IsolatedRegMaps::kIsoFpgaWindowName = "IsoFpgaWindow";

IsolatedRegMaps::IsolatedRegMaps(NonIsolatedRegMaps& nonIsolated,
                                 pelmok::ARMDispatcher* armDispatcher,
                                 devicewindow::DeviceWindowDispatcher* deviceWindowDispatcher,
                                 dravk::HardwareStateCheckerInterface* faultHandler,
                                 nQVBRALS100::tStatus& status)
    : _armDispatcher(armDispatcher),
      _deviceWindowDispatcher(deviceWindowDispatcher),
      _mailboxAccessor(&nonIsolated.getNisoFpgaRegMap(), faultHandler,
                       nonIsolated.getMailboxLock()),
      _isoFpgaWindowAdapter(&_mailboxAccessor, kIsoFpgaWindowSize),
      _isoFpgaMemoryWindow(&_isoFpgaWindowAdapter, status),
      _isoFpgaRegMap(&_mailboxAccessor, status, 0u, 0u, 0xFFFFFFFFu),
      _requiredRegs(&_mailboxAccessor, kRequiredRegsBase, 0u, kRequiredRegsWindowSize),
      _isoChannelRegMap(nullptr)
{
   QVSDBG_ASSERT(armDispatcher != nullptr && deviceWindowDispatcher != nullptr);
   registerAll(nonIsolated.getMailboxLock(), status);
}

arm::DynamicAccessInterfaceBase& IsolatedRegMaps::mapOfName(uint32_t index)
{
   switch (index)
   {
      case 0:
         return _isoFpgaRegMap;
      case 1:
         return _isoFpgaRegMap.IsoChannel;
      case 2:
         return _isoFpgaRegMap.IsoChannelDesiredState;
      default:
         return _isoFpgaRegMap.IsoChannelActualState;
   }
}

void IsolatedRegMaps::registerAll(nQVBRAL000::tMutex& registrationLock,
                                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _isoChannelRegMap = &_isoFpgaRegMap.IsoChannel;
   for (uint32_t i = 0; i < kMapCount && status.isNotFatal(); ++i)
   {
      _armDispatcher->add(kMapNames[i], mapOfName(i), registrationLock, status);
   }
   QV_RETURN_IF_FATAL(status);
   _deviceWindowDispatcher->add(kIsoFpgaWindowName, _isoFpgaMemoryWindow, status);
}

IsolatedRegMaps::~IsolatedRegMaps()
{
   nQVBRALS100::tStatus dropped;
   _deviceWindowDispatcher->remove(kIsoFpgaWindowName, dropped);
   for (uint32_t i = 0; i < kMapCount; ++i)
   {
      _armDispatcher->remove(kMapNames[i], dropped);
   }
   // The maps, the memory window and then the accessor go with the members.
}

}  // namespace qv5917_driver
