/*
 * Stacks the isolated FPGA's register maps on a mailbox accessor and publishes them by name. The
 * accessor works through the non-isolated set's FPGA map and lock, so that set must outlive this
 * object. Register traffic from the maps, the required registers and the raw memory window all
 * runs through that one accessor. The static table holds functions rather than addresses, so each
 * instance finds its own maps and lock when registerAll passes itself in.
 */
#include <qv5917_driver/regMaps/IsolatedRegMaps.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

typedef IsolatedRegMaps::tRegistrations::Row Row;
// The three maps nested inside _isoFpgaRegMap are not direct members of IsolatedRegMaps, so
// memberAt cannot name them; their rows use lambdas that return this common type instead.
typedef Row::ObjectType RegisterMap;

}  // namespace

// A member map's name is the isolated FPGA map's name, "_" and the member's suffix.
const IsolatedRegMaps::tRegistrations::Table IsolatedRegMaps::kRegistrations = {
    {"QuelvarIsoFpgaRegMap", &Row::memberAt<&IsolatedRegMaps::_isoFpgaRegMap>,
     [](IsolatedRegMaps& maps) { return maps._mailboxLock; }},
    {"QuelvarIsoFpgaRegMap_QuelvarIsoChannel_QuelvarIsoChannelRegmap",
     [](IsolatedRegMaps& maps) -> RegisterMap& { return maps._isoFpgaRegMap.IsoChannel; },
     [](IsolatedRegMaps& maps) { return maps._mailboxLock; }},
    {"QuelvarIsoFpgaRegMap_QuelvarIsoChannelDesiredState_QuelvarStateRegmap",
     [](IsolatedRegMaps& maps) -> RegisterMap&
     { return maps._isoFpgaRegMap.IsoChannelDesiredState; },
     [](IsolatedRegMaps& maps) { return maps._mailboxLock; }},
    {"QuelvarIsoFpgaRegMap_QuelvarIsoChannelActualState_QuelvarStateRegmap",
     [](IsolatedRegMaps& maps) -> RegisterMap&
     { return maps._isoFpgaRegMap.IsoChannelActualState; },
     [](IsolatedRegMaps& maps) { return maps._mailboxLock; }},
};

// Members are initialised in the order the class declares them, whatever the order written here.
// The accessor has to stay declared ahead of the adapter, the FPGA map and the required registers
// built over it, and the adapter ahead of the memory window.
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
      _isoChannelRegMap(nullptr),
      _mailboxLock(&nonIsolated.getMailboxLock())
{
   QVSDBG_ASSERT(armDispatcher != nullptr && deviceWindowDispatcher != nullptr);
   // Left to the body because the table's functions read the maps and _mailboxLock out of this
   // object, so all of them must be set first.
   registerAll(status);
}

void IsolatedRegMaps::registerAll(nQVBRALS100::tStatus& status)
{
   // Leaving here after a failed construction keeps _isoChannelRegMap null and publishes no names.
   QV_RETURN_IF_FATAL(status);
   _isoChannelRegMap = &_isoFpgaRegMap.IsoChannel;
   _registrations.add(*_armDispatcher, *this, kRegistrations, status);
   _isoFpgaWindowRegistration.add(*_deviceWindowDispatcher, kIsoFpgaWindowName,
                                  _isoFpgaMemoryWindow, nullptr, status);
}

// The body can stay empty because the two registration handles are the last members declared and
// so the first destroyed. Declaring them before the maps would leave names pointing at destroyed
// objects.
IsolatedRegMaps::~IsolatedRegMaps()
{
   // The handles remove the window's name, then the map names; the maps, the memory window
   // and then the accessor go with the members after them.
}

}  // namespace qv5917_driver
