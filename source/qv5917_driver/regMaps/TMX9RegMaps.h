// The bridge-chip and timing-chip register maps of the board, built over BAR 0 and registered
// by name with the register-access dispatcher.
//
// Each BAR-space map gets its own window of BAR 0 (a platform PCI memory-space accessor with
// its own bounds, behind the maps' accessor adapter):
//
//   map                      window in BAR 0                       registered as
//   switched bus interface   0x0, 0x704                            "SwitchedWexelBimRegMap"
//   bridge core              0x0, 0x518                            "WEXEL"
//   isolation port           (port accessor)                       "IsolationPortRegMap"
//   IO port 2                (port accessor)                       "IOPort2RegMap"
//   config-port window       0x0, 0xE4                             "WEXELConfigPortWindow"
//   config-port SPI          0x580, 0x10                           "WEXELConfigPortSPI"
//   triggers                 0x50000, 0x107                        "Triggers"
//   digital output + timer   0x50000, 0x6A                         "DO"
//   DMA channel n (0..2)     DMA base + n * 2^s, 0xA8              "WEXELDMAChannel<n>"
//
// The digital-output window also covers the output timer that the "DO" map holds as a member
// (timer base 0x34, registers up to 0x69), so its whole-map flush and refresh stay inside the
// window. The port maps reach their registers through the timing-chip port accessor (port 0,
// selector 2) over the switched bus-interface map. One lock, owned by this set, is the accessor's
// transaction lock and the registration lock of "SwitchedWexelBimRegMap", "IOPort2RegMap" and
// "IsolationPortRegMap": a use of any of the three by name (a raw write of the port command or
// data register included) and every port transaction (of the IO-port-2 controller too) exclude
// each other. A second lock, the SPI lock, is the configuration-port SPI controller's
// transaction lock (lent to it by the timing-chip controllers) and the registration lock of
// "WEXELConfigPortSPI" and "WEXELConfigPortWindow", whose records every SPI transaction sets
// and flushes: a use of either map by name never meets a transaction half-way. The DMA base is
// the core's register 0x1C and
// s bits 16-19 of its register 0x0C, both read once here; a channel window that would not lie
// inside BAR 0 fails the construction with kStatusOutOfWindow instead of being built.
//
// Construction (nothing registered unless the status stays clean):
//   1. the windows, the port accessor and the eight maps (no hardware access), then the port
//      lock and the SPI lock (kStatusMemoryFull);
//   2. read 0x1C and 0x0C; for channel 0, 1, 2: its window, map and registration, one object;
//   3. register the eight maps from the table kRegistrations: "SwitchedWexelBimRegMap",
//      "WEXEL", "IOPort2RegMap", "IsolationPortRegMap", "WEXELConfigPortSPI",
//      "WEXELConfigPortWindow", "Triggers", "DO".
// Destruction removes the eight names (in reverse), then frees the channels, channel 2 first
// (each removes its name, then frees its map and window), and destroys the SPI lock and the
// port lock. The
// registrations are handles: a name never registered is not removed.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceWindowAdapter.h>
#include <pelmok/ARMDispatcher.h>
#include <qvRegiTools/ScopedRegistration.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <tmx9_regMaps/DO.h>
#include <wexelTools/armgen/IOPort2RegMap.h>
#include <wexelTools/armgen/IsolationPortRegMap.h>
#include <wexelTools/armgen/SwitchedWexelBimRegMap.h>
#include <wexelTools/armgen/Triggers.h>
#include <wexelTools/armgen/WEXEL.h>
#include <wexelTools/armgen/WEXELConfigPortSPI.h>
#include <wexelTools/armgen/WEXELConfigPortWindow.h>
#include <wexelTools/armgen/WEXELDMAChannel.h>
#include <wexelTools/portAccessor/TMX9PortAccessor.h>

namespace qv5917_driver
{

class TMX9RegMaps
{
public:
   typedef nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> tWindow;
   typedef drevantsharedsource::PCIMemorySpaceWindowAdapter<tWindow> tWindowAdapter;

   typedef wexeltools::tSwitchedWexelBimRegMapWithOffset<0u> tSwitchedWexelBimRegMap;
   typedef wexeltools::tWEXELWithOffset<0u> tWEXELRegMap;
   typedef wexeltools::tIsolationPortRegMapWithOffset<0u> tIsolationPortRegMap;
   typedef wexeltools::tIOPort2RegMapWithOffset<0u> tIOPort2RegMap;
   typedef wexeltools::tWEXELConfigPortWindowWithOffset<0u> tConfigPortWindowRegMap;
   typedef wexeltools::tWEXELConfigPortSPIWithOffset<0u> tConfigPortSPIRegMap;
   typedef wexeltools::tTriggersWithOffset<0u> tTriggersRegMap;
   typedef tmx9_regmaps::tDO tDORegMap;
   typedef wexeltools::tWEXELDMAChannelWithOffset<0u> tDMAChannelRegMap;

   static constexpr uint32_t kNumberOfDMAChannels = 3;
   // The timing-chip port accessor's port and selector on this board.
   static constexpr uint8_t kPortAccessorPort = 0;
   static constexpr uint32_t kPortAccessorSelector = 2;

   // One window of BAR 0 with the maps' adapter over it. A window that does not lie inside
   // BAR 0 is left empty (any access halts) and sets kStatusOutOfWindow.
   class MapWindow
   {
   public:
      MapWindow(const tWindow& bar0, uint64_t offset, uint64_t size, nQVBRALS100::tStatus& status);
      const tWindow& getWindow() const { return _window; }
      tWindowAdapter* getAdapter() { return &_adapter; }

   private:
      tWindow _window;
      tWindowAdapter _adapter;

      MapWindow(const MapWindow&) = delete;
      MapWindow& operator=(const MapWindow&) = delete;
   };

   // bar0: the whole of BAR 0 as mapped, {address, getMemoryWindowSize(0)}. The dispatcher is
   // not owned and must outlive the set.
   TMX9RegMaps(const tWindow& bar0, pelmok::ARMDispatcher* armDispatcher,
               nQVBRALS100::tStatus& status);
   virtual ~TMX9RegMaps();

   const tWindow& getBar0() const { return _bar0; }
   wexeltools::TMX9PortAccessor& getPortAccessor() { return _portAccessor; }
   // The port lock and the SPI lock (see above).
   nQVBRAL000::tMutex& getPortLock() { return _portLock; }
   nQVBRAL000::tMutex& getSPILock() { return _spiLock; }

   tSwitchedWexelBimRegMap& getSwitchedWexelBimRegMap() { return _switchedWexelBimRegMap; }
   tWEXELRegMap& getWEXELRegMap() { return _wexelRegMap; }
   tIsolationPortRegMap& getIsolationPortRegMap() { return _isolationPortRegMap; }
   tIOPort2RegMap& getIOPort2RegMap() { return _ioPort2RegMap; }
   tConfigPortWindowRegMap& getConfigPortWindowRegMap() { return _configPortWindowRegMap; }
   tConfigPortSPIRegMap& getConfigPortSPIRegMap() { return _configPortSPIRegMap; }
   tTriggersRegMap& getTriggersRegMap() { return _triggersRegMap; }
   tDORegMap& getDORegMap() { return _doRegMap; }
   // The map of DMA channel 0 to 2; null when construction stopped before it was built.
   tDMAChannelRegMap* getDMAChannelRegMap(uint32_t channel);
   // BAR 0 offset of a DMA channel's window (valid once its map exists).
   uint64_t getDMAChannelWindowOffset(uint32_t channel) const;

   typedef qvregitools::RegistrationSet<TMX9RegMaps, pelmok::ARMDispatcher, 8> tRegistrations;
   // The eight maps' names, members and registration locks, in registration order.
   static const tRegistrations::Table kRegistrations;
   static const char* const kDMAChannelNames[kNumberOfDMAChannels];

private:
   // One DMA channel: its window of BAR 0, its map over the window and the map's name.
   struct DMAChannel
   {
      DMAChannel(const tWindow& bar0, uint64_t offset, nQVBRALS100::tStatus& status);

      MapWindow window;
      tDMAChannelRegMap map;
      uint64_t windowOffset;
      bool windowInsideBar0;
      qvregitools::ScopedRegistration<pelmok::ARMDispatcher> registration;
   };

   void buildDMAChannels(nQVBRALS100::tStatus& status);

   pelmok::ARMDispatcher* _armDispatcher;
   tWindow _bar0;

   MapWindow _switchedWexelBimWindow;
   MapWindow _wexelWindow;
   MapWindow _configPortWindowWindow;
   MapWindow _configPortSPIWindow;
   MapWindow _triggersWindow;
   MapWindow _doWindow;
   nQVBRAL000::tMutex _portLock;
   nQVBRAL000::tMutex _spiLock;
   wexeltools::TMX9PortAccessor _portAccessor;

   tSwitchedWexelBimRegMap _switchedWexelBimRegMap;
   tWEXELRegMap _wexelRegMap;
   tIsolationPortRegMap _isolationPortRegMap;
   tIOPort2RegMap _ioPort2RegMap;
   tConfigPortWindowRegMap _configPortWindowRegMap;
   tConfigPortSPIRegMap _configPortSPIRegMap;
   tTriggersRegMap _triggersRegMap;
   tDORegMap _doRegMap;

   // The DMA channels, built on the heap once the core is read.
   DMAChannel* _dmaChannels[kNumberOfDMAChannels];
   tRegistrations _registrations;

   TMX9RegMaps(const TMX9RegMaps&) = delete;
   TMX9RegMaps& operator=(const TMX9RegMaps&) = delete;
};

}  // namespace qv5917_driver
