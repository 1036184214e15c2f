// The board's mailbox accessor of the isolated FPGA, over the non-isolated FPGA map: the
// mailbox of channel port kPort (the board has one, kChPort0). See
// drevantSharedSource/frontEndAccessors/WindowedFrontEndAccessor.h for the transactions.
#pragma once

#include <drevantSharedSource/frontEndAccessors/WindowedFrontEndAccessor.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>

namespace qv5917_driver
{

// Binds the shared mailbox accessor to this board's non-isolated FPGA map, its access register
// type and its read and write access codes, so that board code need not repeat these four
// arguments. The transactions themselves run in the base; the two constructors here only choose
// how it is set up, with a status or with a lock that the caller already has.
template <qv5917_regmaps::nQuelvarNisoFpgaRegMap::ChPortTypes kPort>
class WindowedFrontEndAccessor : public drevantsharedsource::WindowedFrontEndAccessor<
                                     qv5917_regmaps::tQuelvarNisoFpgaRegMap,
                                     qv5917_regmaps::nQuelvarNisoFpgaRegMap::IsoRegAccessT,
                                     qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegReadAccess,
                                     qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegWriteAccess>
{
public:
   // The third argument selects the overload: a tStatus here, a tMutex below. Both are non-const
   // references, so neither accepts a temporary. No lock passes through this one, so an accessor
   // that must exclude other users of a mutex the caller holds needs the other overload, whose
   // lock has to outlive the accessor.
   WindowedFrontEndAccessor(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                            dravk::HardwareStateCheckerInterface* faultHandler,
                            nQVBRALS100::tStatus& status)
       : drevantsharedsource::WindowedFrontEndAccessor<
             qv5917_regmaps::tQuelvarNisoFpgaRegMap,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::IsoRegAccessT,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegReadAccess,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegWriteAccess>(nisoFpgaRegMap,
                                                                         faultHandler, status)
   {
   }
   // Over a borrowed lock: the non-isolated register-map set's mailbox lock.
   WindowedFrontEndAccessor(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                            dravk::HardwareStateCheckerInterface* faultHandler,
                            nQVBRAL000::tMutex& sharedLock)
       : drevantsharedsource::WindowedFrontEndAccessor<
             qv5917_regmaps::tQuelvarNisoFpgaRegMap,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::IsoRegAccessT,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegReadAccess,
             qv5917_regmaps::nQuelvarNisoFpgaRegMap::kIsoRegWriteAccess>(nisoFpgaRegMap,
                                                                         faultHandler, sharedLock)
   {
   }
   // The base destructor is virtual, so deleting through a base pointer is well defined.
   ~WindowedFrontEndAccessor() override {}
};

}  // namespace qv5917_driver
