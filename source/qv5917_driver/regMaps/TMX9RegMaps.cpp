#include <qv5917_driver/regMaps/TMX9RegMaps.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

const char* const TMX9RegMaps::kDMAChannelNames[kNumberOfDMAChannels] = {
    "WEXELDMAChannel0", "WEXELDMAChannel1", "WEXELDMAChannel2"};

const char* const TMX9RegMaps::kMapNames[kMapCount] = {"SwitchedWexelBimRegMap",
                                                       "WEXEL",
                                                       "IOPort2RegMap",
                                                       "IsolationPortRegMap",
                                                       "WEXELConfigPortSPI",
                                                       "WEXELConfigPortWindow",
                                                       "Triggers",
                                                       "DO"};
// The maps whose registration lock is the port lock: the bus-interface map and the port maps.
const bool TMX9RegMaps::kMapUsesPortLock[kMapCount] = {true,  false, true,  true,
                                                       false, false, false, false};

TMX9RegMaps::MapWindow::MapWindow(const tWindow& bar0, uint64_t offset, uint64_t size,
                                  nQVBRALS100::tStatus& status)
    : _window(), _adapter(&_window)
{
   const uint64_t barSize = bar0.getMappedSize();
   if (bar0.getAddress() == nullptr || offset > barSize || size > barSize - offset)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   _window = tWindow(static_cast<uint8_t*>(bar0.getAddress()) + offset, size);
}

TMX9RegMaps::TMX9RegMaps(const tWindow& bar0, pelmok::ARMDispatcher* armDispatcher,
                         nQVBRALS100::tStatus& status)
    : _armDispatcher(armDispatcher),
      _bar0(bar0),
      _switchedWexelBimWindow(bar0, tSwitchedWexelBimRegMap::kWindowBarOffset,
                              tSwitchedWexelBimRegMap::kWindowMappedSize, status),
      _wexelWindow(bar0, tWEXELRegMap::kWindowBarOffset, tWEXELRegMap::kWindowMappedSize, status),
      _configPortWindowWindow(bar0, tConfigPortWindowRegMap::kWindowBarOffset,
                              tConfigPortWindowRegMap::kWindowMappedSize, status),
      _configPortSPIWindow(bar0, tConfigPortSPIRegMap::kWindowBarOffset,
                           tConfigPortSPIRegMap::kWindowMappedSize, status),
      _triggersWindow(bar0, tTriggersRegMap::kWindowBarOffset, tTriggersRegMap::kWindowMappedSize,
                      status),
      _doWindow(bar0, tDORegMap::kWindowBarOffset, tDORegMap::kWindowMappedSize, status),
      _portLock(),
      _portAccessor(&_switchedWexelBimRegMap, kPortAccessorPort, kPortAccessorSelector, _portLock),
      _switchedWexelBimRegMap(_switchedWexelBimWindow.getAdapter()),
      _wexelRegMap(_wexelWindow.getAdapter()),
      _isolationPortRegMap(&_portAccessor),
      _ioPort2RegMap(&_portAccessor),
      _configPortWindowRegMap(_configPortWindowWindow.getAdapter()),
      _configPortSPIRegMap(_configPortSPIWindow.getAdapter()),
      _triggersRegMap(_triggersWindow.getAdapter()),
      _doRegMap(_doWindow.getAdapter(), 0u, 0u, 0xFFFFFFFFu)
{
   QVSDBG_ASSERT(armDispatcher != nullptr);
   for (uint32_t n = 0; n < kNumberOfDMAChannels; ++n)
   {
      _dmaChannelWindows[n] = nullptr;
      _dmaChannelRegMaps[n] = nullptr;
      _dmaChannelWindowOffsets[n] = 0;
   }
   _portLock.create(status);
   QV_RETURN_IF_FATAL(status);
   buildDMAChannels(status);
   registerMaps(status);
}

void TMX9RegMaps::buildDMAChannels(nQVBRALS100::tStatus& status)
{
   const uint32_t dmaBase = _wexelRegMap.DMABASE.readRegister(status);
   const uint32_t spacingLog2 = _wexelRegMap.COREDR.readDMAChannelSpacingLog2(status);
   for (uint32_t n = 0; n < kNumberOfDMAChannels && status.isNotFatal(); ++n)
   {
      const uint64_t offset =
          static_cast<uint64_t>(dmaBase) + (static_cast<uint64_t>(n) << spacingLog2);
      MapWindow* window = new (status, false)
          MapWindow(_bar0, offset, tDMAChannelRegMap::kWindowMappedSize, status);
      if (window == nullptr)
      {
         return;
      }
      _dmaChannelWindows[n] = window;
      _dmaChannelWindowOffsets[n] = offset;
      QV_RETURN_IF_FATAL(status);
      tDMAChannelRegMap* map = new (status, false) tDMAChannelRegMap(window->getAdapter());
      if (map == nullptr)
      {
         return;
      }
      _dmaChannelRegMaps[n] = map;
      _armDispatcher->add(kDMAChannelNames[n], *map, status);
   }
}

arm::DynamicAccessInterfaceBase& TMX9RegMaps::mapOfName(uint32_t index)
{
   switch (index)
   {
      case 0:
         return _switchedWexelBimRegMap;
      case 1:
         return _wexelRegMap;
      case 2:
         return _ioPort2RegMap;
      case 3:
         return _isolationPortRegMap;
      case 4:
         return _configPortSPIRegMap;
      case 5:
         return _configPortWindowRegMap;
      case 6:
         return _triggersRegMap;
      default:
         return _doRegMap;
   }
}

void TMX9RegMaps::registerMaps(nQVBRALS100::tStatus& status)
{
   for (uint32_t i = 0; i < kMapCount && status.isNotFatal(); ++i)
   {
      if (kMapUsesPortLock[i])
      {
         _armDispatcher->add(kMapNames[i], mapOfName(i), _portLock, status);
      }
      else
      {
         _armDispatcher->add(kMapNames[i], mapOfName(i), status);
      }
   }
}

TMX9RegMaps::~TMX9RegMaps()
{
   for (uint32_t i = kMapCount; i-- > 0;)
   {
      nQVBRALS100::tStatus local;
      _armDispatcher->remove(kMapNames[i], local);
   }
   for (uint32_t n = 0; n < kNumberOfDMAChannels; ++n)
   {
      nQVBRALS100::tStatus local;
      _armDispatcher->remove(kDMAChannelNames[n], local);
   }
   for (uint32_t n = kNumberOfDMAChannels; n-- > 0;)
   {
      delete _dmaChannelRegMaps[n];
      _dmaChannelRegMaps[n] = nullptr;
   }
   for (uint32_t n = kNumberOfDMAChannels; n-- > 0;)
   {
      delete _dmaChannelWindows[n];
      _dmaChannelWindows[n] = nullptr;
   }
   _portLock.destroy();
}

TMX9RegMaps::tDMAChannelRegMap* TMX9RegMaps::getDMAChannelRegMap(uint32_t channel)
{
   QVSDBG_ASSERT(channel < kNumberOfDMAChannels);
   return _dmaChannelRegMaps[channel];
}

uint64_t TMX9RegMaps::getDMAChannelWindowOffset(uint32_t channel) const
{
   QVSDBG_ASSERT(channel < kNumberOfDMAChannels);
   return _dmaChannelWindowOffsets[channel];
}

}  // namespace qv5917_driver
