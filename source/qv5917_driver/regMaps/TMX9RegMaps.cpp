/*
 * Cuts BAR 0 into bounds-checked windows, lays a register map over each and registers the maps by
 * name. An access runs from a map through its adapter to its window, except for the two port maps,
 * which go through the port accessor and the bus-interface map. The DMA windows are placed at run
 * time from two core registers, so the core map and a clean status must come first.
 */
#include <qv5917_driver/regMaps/TMX9RegMaps.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

const char* const TMX9RegMaps::kDMAChannelNames[kNumberOfDMAChannels] = {
    "WEXELDMAChannel0", "WEXELDMAChannel1", "WEXELDMAChannel2"};

namespace
{

// The rows name members, not addresses, so the static table needs no instance; the constructor
// supplies one when it adds the table.
typedef TMX9RegMaps::tRegistrations::Row Row;

}  // namespace

// The bus-interface map and the port maps hold the port lock, the two configuration-port maps
// the SPI lock; the others a mutex of their own.
const TMX9RegMaps::tRegistrations::Table TMX9RegMaps::kRegistrations = {
    {"SwitchedWexelBimRegMap", &Row::memberAt<&TMX9RegMaps::_switchedWexelBimRegMap>,
     &Row::mutexAt<&TMX9RegMaps::_portLock>},
    {"WEXEL", &Row::memberAt<&TMX9RegMaps::_wexelRegMap>, nullptr},
    {"IOPort2RegMap", &Row::memberAt<&TMX9RegMaps::_ioPort2RegMap>,
     &Row::mutexAt<&TMX9RegMaps::_portLock>},
    {"IsolationPortRegMap", &Row::memberAt<&TMX9RegMaps::_isolationPortRegMap>,
     &Row::mutexAt<&TMX9RegMaps::_portLock>},
    {"WEXELConfigPortSPI", &Row::memberAt<&TMX9RegMaps::_configPortSPIRegMap>,
     &Row::mutexAt<&TMX9RegMaps::_spiLock>},
    {"WEXELConfigPortWindow", &Row::memberAt<&TMX9RegMaps::_configPortWindowRegMap>,
     &Row::mutexAt<&TMX9RegMaps::_spiLock>},
    {"Triggers", &Row::memberAt<&TMX9RegMaps::_triggersRegMap>, nullptr},
    {"DO", &Row::memberAt<&TMX9RegMaps::_doRegMap>, nullptr},
};

TMX9RegMaps::MapWindow::MapWindow(const tWindow& bar0, uint64_t offset, uint64_t size,
                                  nQVBRALS100::tStatus& status)
    : _window(), _adapter(&_window)
{
   const uint64_t barSize = bar0.getMappedSize();
   // Written without offset + size, which could wrap: offset 0xFFFFFFFFFFFFFF80 with size 0xA8
   // would sum to 0x28 and seem to fit. Testing offset first keeps the subtraction from going
   // below zero.
   if (bar0.getAddress() == nullptr || offset > barSize || size > barSize - offset)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   // The adapter was given the address of _window, so it sees the new bounds without being
   // rebound.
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
      _spiLock(),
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
      _dmaChannels[n] = nullptr;
   }
   _portLock.create(status);
   _spiLock.create(status);
   // Must precede the register reads in buildDMAChannels: a refused core window is empty, and any
   // access to it halts.
   QV_RETURN_IF_FATAL(status);
   buildDMAChannels(status);
   _registrations.add(*_armDispatcher, *this, kRegistrations, status);
}

// windowInsideBar0 samples the status after the window is built. The caller enters with a clean
// status, so the flag tells whether this window fitted.
TMX9RegMaps::DMAChannel::DMAChannel(const tWindow& bar0, uint64_t offset,
                                    nQVBRALS100::tStatus& status)
    : window(bar0, offset, tDMAChannelRegMap::kWindowMappedSize, status),
      map(window.getAdapter()),
      windowOffset(offset),
      windowInsideBar0(status.isNotFatal()),
      registration()
{
}

void TMX9RegMaps::buildDMAChannels(nQVBRALS100::tStatus& status)
{
   const uint32_t dmaBase = _wexelRegMap.DMABASE.readRegister(status);
   const uint32_t spacingLog2 = _wexelRegMap.COREDR.readDMAChannelSpacingLog2(status);
   for (uint32_t n = 0; n < kNumberOfDMAChannels && status.isNotFatal(); ++n)
   {
      // With base 0x1000 and a spacing log2 of 8, channel 2 lies at 0x1200. The 64-bit casts keep
      // a high base from wrapping: 0xFFFFFF00 + 0x200 stays 0x100000100 and is refused, where 32
      // bits would give 0x100.
      const uint64_t offset =
          static_cast<uint64_t>(dmaBase) + (static_cast<uint64_t>(n) << spacingLog2);
      DMAChannel* const channel = new (status, false) DMAChannel(_bar0, offset, status);
      if (channel == nullptr)
      {
         return;
      }
      // Kept even if its window was refused, so the destructor frees it and its offset can still
      // be queried.
      _dmaChannels[n] = channel;
      channel->registration.add(*_armDispatcher, kDMAChannelNames[n], channel->map, nullptr,
                                status);
   }
}

TMX9RegMaps::~TMX9RegMaps()
{
   // Names go before the maps and locks they refer to, so no use by name can reach a destroyed
   // one.
   _registrations.remove();
   for (uint32_t n = kNumberOfDMAChannels; n-- > 0;)
   {
      delete _dmaChannels[n];
      _dmaChannels[n] = nullptr;
   }
   _spiLock.destroy();
   _portLock.destroy();
}

TMX9RegMaps::tDMAChannelRegMap* TMX9RegMaps::getDMAChannelRegMap(uint32_t channel)
{
   QVSDBG_ASSERT(channel < kNumberOfDMAChannels);
   DMAChannel* const built = _dmaChannels[channel];
   // A channel object can exist with a refused window; its map is withheld because the window is
   // empty.
   return built != nullptr && built->windowInsideBar0 ? &built->map : nullptr;
}

uint64_t TMX9RegMaps::getDMAChannelWindowOffset(uint32_t channel) const
{
   QVSDBG_ASSERT(channel < kNumberOfDMAChannels);
   // 0 can also be a real offset, so getDMAChannelRegMap is what tells whether the channel is
   // usable.
   return _dmaChannels[channel] != nullptr ? _dmaChannels[channel]->windowOffset : 0;
}

}  // namespace qv5917_driver
