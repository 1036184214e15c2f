// The register maps of the non-isolated FPGA, built over BAR 0 and registered by name.
//
//   object                     BAR 0 window     reached through       registered as
//   non-isolated FPGA map      0x80000, 0x1400  memory window         "QuelvarNisoFpgaRegMap"
//   power-monitor engine map   0x80320, 0x18    memory window         "Ina231PowerMonitorRegMap"
//   INA231 map, 12 V monitor   pointers 0-7     monitor accessor 0    "Ina231RegMap12v"
//   INA231 map, 3.3 V monitor  pointers 0-7     monitor accessor 1    "Ina231RegMap33v"
//   required registers         FPGA 0xC0, 0x20  front end over FPGA   (not registered)
//   raw FPGA memory            FPGA window      32-bit words          "NisoFpgaWindow"
//   stream circuits and stream FIFO maps: StreamCircuitRegMaps.h
//
// The FPGA map is placed at base 0 of its window with an unlimited map window, and holds as
// members the power-monitor engine (at 0x320) and the four stream FIFO blocks. One lock, owned
// by this set, serialises everything that drives a transfer through the FPGA's registers: the
// two power-monitor accessors (the stand-alone engine map's request and read-back words), the
// isolated FPGA's mailbox accessor (level 9 takes the lock as its own), every use by name of
// the four maps, of the FPGA map's three stream FIFO members registered under names of their
// own, and the raw window "NisoFpgaWindow" (the window holds it as its own mutex). So no use by
// name or raw window write (a forced whole-map flush of the FPGA map, which also writes its
// power-monitor and FIFO members, or a window write over the mailbox words, for instance)
// changes the engine's request word in the middle of another thread's transfer, writes the
// mailbox registers in the middle of a transaction, or meets a use of a FIFO map by its own
// name inside one of the FIFO's registers.
//
// Construction, each step only while the status stays clean: the windows and adapters, the
// memory window over the lock (its own errors), the maps (no hardware access), the
// stream-circuit set (it registers its circuit maps), the power-monitor accessors and maps, the
// lock (kStatusMemoryFull), then the FIFO maps' names (under the lock) and the registrations in
// the order of the table (kRegistrations, then the window). Destruction removes the names in the
// reverse order (the registrations are handles: a name never registered is not removed),
// destroys the lock, then the stream-circuit set and the memory window.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/ChassisPowerMonitorFrontEndAccessor.h>
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceAccessorAdapter.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorToMemoryWindowAdapter.h>
#include <deviceWindow/DeviceWindowDispatcher.h>
#include <deviceWindow/memory/MemoryWindow.h>
#include <pelmok/ARMDispatcher.h>
#include <qvRegiTools/ScopedRegistration.h>
#include <qv5917_regMaps/Ina231RegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_Ina231PowerMonitorRegMap.h>
#include <qv5917_regMaps/RequiredRegs.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/regMaps/StreamCircuitRegMaps.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>

namespace qv5917_driver
{

class NonIsolatedRegMaps
{
public:
   typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap tNisoFpgaRegMap;
   typedef qv5917_regmaps::tIna231PowerMonitorRegMap tPowerMonitorEngineRegMap;
   typedef qv5917_regmaps::tIna231RegMap tIna231RegMap;
   typedef qv5917_regmaps::tRequiredRegs tRequiredRegs;
   typedef qv5917_regmaps::nIna231PowerMonitorRegMap::Ina231DeviceSelectType tDeviceSelect;
   // The accessor of one INA231: engine busy is read-back bit 29, transfer done bit 21.
   template <tDeviceSelect kDevice>
   using tPowerMonitorAccessor = drevantsharedsource::ChassisPowerMonitorFrontEndAccessor<
       tPowerMonitorEngineRegMap::tIna231ConfigReg, tPowerMonitorEngineRegMap::tIna231ReadReg,
       0x00200000u, 0x20000000u, 0u,
       drevantsharedsource::ChassisPowerMonitorDeviceSelector<
           tPowerMonitorEngineRegMap::tIna231ConfigReg, tDeviceSelect, kDevice>>;
   typedef tPowerMonitorAccessor<qv5917_regmaps::nIna231PowerMonitorRegMap::kIna231Device12V>
       tPowerMonitorAccessor12v;
   typedef tPowerMonitorAccessor<qv5917_regmaps::nIna231PowerMonitorRegMap::kIna231Device3V3>
       tPowerMonitorAccessor33v;

   // The required registers lie at 0xC0 of the FPGA window, 0x20 bytes.
   static constexpr uint32_t kRequiredRegsBase = 0xC0;
   static constexpr uint32_t kRequiredRegsWindowSize = 0x20;
   // The raw window onto the FPGA's registers.
   static constexpr uint64_t kFpgaWindowSize = 0x1400;
   typedef qvregitools::RegistrationSet<NonIsolatedRegMaps, pelmok::ARMDispatcher, 4>
       tRegistrations;
   // The four maps' names and members, in registration order; each holds the transfer lock.
   static const tRegistrations::Table kRegistrations;
   static constexpr const char* kFpgaWindowName = "NisoFpgaWindow";

   // bar0: the whole of BAR 0 as mapped. The dispatchers are not owned.
   NonIsolatedRegMaps(const TMX9RegMaps::tWindow& bar0, pelmok::ARMDispatcher* armDispatcher,
                      devicewindow::DeviceWindowDispatcher* deviceWindowDispatcher,
                      nQVBRALS100::tStatus& status);
   virtual ~NonIsolatedRegMaps();

   tNisoFpgaRegMap& getNisoFpgaRegMap() { return _nisoFpgaRegMap; }
   tPowerMonitorEngineRegMap& getPowerMonitorEngineRegMap() { return _powerMonitorEngineRegMap; }
   tIna231RegMap& getIna231RegMap12v() { return _ina231RegMap12v; }
   tIna231RegMap& getIna231RegMap33v() { return _ina231RegMap33v; }
   tRequiredRegs& getRequiredRegs() { return _requiredRegs; }
   devicewindow::MemoryWindow& getFpgaMemoryWindow() { return _fpgaMemoryWindow; }
   StreamCircuitRegMaps& getStreamCircuitRegMaps() { return _streamCircuitRegMaps; }
   // The lock of the FPGA's transfers (see above), under the names of its two users: the
   // isolated FPGA's mailbox and the power-monitor accessors.
   nQVBRAL000::tMutex& getMailboxLock() { return _transferLock; }
   nQVBRAL000::tMutex& getPowerMonitorLock() { return _transferLock; }

private:
   pelmok::ARMDispatcher* _armDispatcher;
   devicewindow::DeviceWindowDispatcher* _deviceWindowDispatcher;
   TMX9RegMaps::MapWindow _fpgaWindow;
   TMX9RegMaps::MapWindow _powerMonitorWindow;
   drevantsharedsource::PCIMemorySpaceAccessorAdapter _fpgaFrontEnd;
   drevantsharedsource::MemorySpaceAccessorToMemoryWindowAdapter _fpgaMemoryAdapter;
   nQVBRAL000::tMutex _transferLock;
   devicewindow::MemoryWindow _fpgaMemoryWindow;
   tNisoFpgaRegMap _nisoFpgaRegMap;
   tPowerMonitorEngineRegMap _powerMonitorEngineRegMap;
   tRequiredRegs _requiredRegs;
   StreamCircuitRegMaps _streamCircuitRegMaps;
   tPowerMonitorAccessor12v _powerMonitorAccessor12v;
   tPowerMonitorAccessor33v _powerMonitorAccessor33v;
   tIna231RegMap _ina231RegMap12v;
   tIna231RegMap _ina231RegMap33v;
   tRegistrations _registrations;
   qvregitools::ScopedRegistration<devicewindow::DeviceWindowDispatcher> _fpgaWindowRegistration;

   NonIsolatedRegMaps(const NonIsolatedRegMaps&) = delete;
   NonIsolatedRegMaps& operator=(const NonIsolatedRegMaps&) = delete;
};

}  // namespace qv5917_driver
