// The register maps of the isolated FPGA, reached through the mailbox of the non-isolated FPGA
// and registered by name.
//
//   object                          over                      registered as
//   mailbox accessor                non-isolated FPGA map     -
//   window adapter (0x1800 bytes)   mailbox accessor          -
//   memory window                   window adapter            "IsoFpgaWindow"
//   isolated FPGA map               mailbox accessor          "QuelvarIsoFpgaRegMap"
//     isolated-channel map (member)                           "QuelvarIsoFpgaRegMap_" +
//                                                             "QuelvarIsoChannel_QuelvarIsoChannelRegmap"
//     desired-state bank (member)                             "QuelvarIsoFpgaRegMap_" +
//                                                             "QuelvarIsoChannelDesiredState_QuelvarStateRegmap"
//     actual-state bank (member)                              "QuelvarIsoFpgaRegMap_" +
//                                                             "QuelvarIsoChannelActualState_QuelvarStateRegmap"
//   required registers (0x130, 0x20) mailbox accessor         (not registered)
//
// The mailbox accessor holds the non-isolated set's mailbox lock as its own, and every map is
// registered with that lock as its registration lock: a use by name (a forced whole-map flush)
// never interleaves with another thread's mailbox transaction. When a mailbox poll finds the
// fault bit set, the accessor runs the board's hardware-state checks with the caller's status.
// The isolated FPGA map is built at base 0 with an unlimited window, so its word offsets are
// isolated word addresses.
//
// Construction: the accessor, the adapter, the memory window, the maps (no hardware access);
// then, only while the status is clean, the registrations in the order of the table (the maps
// of kRegistrations, then the window); the isolated-channel map is remembered for the isolated
// controllers just before. Destruction removes the window's name, then the map names (the
// registrations are handles: a name never registered is not removed).
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <deviceWindow/memory/MemoryWindow.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorToDeviceWindowAdapter.h>
#include <pelmok/ARMDispatcher.h>
#include <qvRegiTools/ScopedRegistration.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/RequiredRegs.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>
#include <qv5917_driver/regMaps/WindowedFrontEndAccessor.h>

namespace qv5917_driver
{

class IsolatedRegMaps
{
public:
   typedef qv5917_regmaps::tQuelvarIsoFpgaRegMap tIsoFpgaRegMap;
   typedef qv5917_regmaps::tQuelvarStateRegmap tStateRegMap;
   typedef qv5917_regmaps::tQuelvarIsoChannelRegmap tIsoChannelRegMap;
   typedef qv5917_regmaps::tRequiredRegs tRequiredRegs;
   typedef WindowedFrontEndAccessor<qv5917_regmaps::nQuelvarNisoFpgaRegMap::kChPort0>
       tMailboxAccessor;

   // The isolated design's required registers: word 0x130, 0x20 words of window.
   static constexpr uint32_t kRequiredRegsBase = 0x130;
   static constexpr uint32_t kRequiredRegsWindowSize = 0x20;
   // The raw window onto the isolated FPGA: byte offsets are passed on as word addresses.
   static constexpr uint64_t kIsoFpgaWindowSize = 0x1800;
   typedef qvregitools::RegistrationSet<IsolatedRegMaps, pelmok::ARMDispatcher, 4> tRegistrations;
   // The four maps' names and members, in registration order; each holds the mailbox lock.
   static const tRegistrations::Table kRegistrations;
   static constexpr const char* kIsoFpgaWindowName = "IsoFpgaWindow";

   // The non-isolated set (its FPGA map and mailbox lock), the dispatchers and the fault
   // handler (the board's hardware-state checks) are borrowed.
   IsolatedRegMaps(NonIsolatedRegMaps& nonIsolated, pelmok::ARMDispatcher* armDispatcher,
                   devicewindow::DeviceWindowDispatcher* deviceWindowDispatcher,
                   dravk::HardwareStateCheckerInterface* faultHandler,
                   nQVBRALS100::tStatus& status);
   virtual ~IsolatedRegMaps();

   tMailboxAccessor& getMailboxAccessor() { return _mailboxAccessor; }
   tIsoFpgaRegMap& getIsoFpgaRegMap() { return _isoFpgaRegMap; }
   // The isolated-channel map once the set was built without error (channel 0), else null.
   tIsoChannelRegMap* getIsoChannelRegMap() { return _isoChannelRegMap; }
   tStateRegMap& getDesiredState() { return _isoFpgaRegMap.IsoChannelDesiredState; }
   tStateRegMap& getActualState() { return _isoFpgaRegMap.IsoChannelActualState; }
   tRequiredRegs& getRequiredRegs() { return _requiredRegs; }
   devicewindow::MemoryWindow& getIsoFpgaMemoryWindow() { return _isoFpgaMemoryWindow; }

private:
   void registerAll(nQVBRALS100::tStatus& status);

   pelmok::ARMDispatcher* _armDispatcher;
   devicewindow::DeviceWindowDispatcher* _deviceWindowDispatcher;
   tMailboxAccessor _mailboxAccessor;
   drevantsharedsource::FrontEndAccessorToDeviceWindowAdapter _isoFpgaWindowAdapter;
   devicewindow::MemoryWindow _isoFpgaMemoryWindow;
   tIsoFpgaRegMap _isoFpgaRegMap;
   tRequiredRegs _requiredRegs;
   tIsoChannelRegMap* _isoChannelRegMap;
   nQVBRAL000::tMutex* _mailboxLock;
   tRegistrations _registrations;
   qvregitools::ScopedRegistration<devicewindow::DeviceWindowDispatcher> _isoFpgaWindowRegistration;

   IsolatedRegMaps(const IsolatedRegMaps&) = delete;
   IsolatedRegMaps& operator=(const IsolatedRegMaps&) = delete;
};

}  // namespace qv5917_driver
