// The board's route programmer: collects the register-map selection, the channel index and the
// register ID of a trigger mux from an edge's first settings, and on its program value writes
// the mux through the register-write helper, with the route controller switching the
// trigger-line driver behind the mux off before and on again after it connects a source.
//
// Mux words: the disconnect word has bit 31 set (it clears every enabled input); the muxes
// with a dedicated input (the trigger-mux input maps) also get action 1 (bit 28) with that
// input, so it stays enabled. The connect word is action 1 with the selected input in
// bits 16 and up. A program value of 0xFFFF only disconnects and leaves the driver off.
//
// A mux word is set in the register's soft copy and written under the lock that every writer
// of the maps holds for it: the non-isolated set's transfer lock, which is the isolated FPGA's
// mailbox lock too (other objects change the same soft copies: the measure unit sets its
// strobes in the main-measure trigger's mux). It is taken after the routing resources' lock.
#pragma once

#include <stdint.h>

#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qvark/RouteProgrammerInterface.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <tavik_shared/routing/RouteProgrammerHelper.h>

namespace qv5917_driver
{

class RouteController;

// The register-write helper of this board: one isolated channel.
typedef tavik_shared::RouteProgrammerHelper<qv5917_regmaps::tQuelvarNisoFpgaRegMap,
                                            qv5917_regmaps::tQuelvarIsoFpgaRegMap,
                                            qv5917_regmaps::tQuelvarIsoChannelRegmap, 1>
    BoardRouteProgrammerHelper;

class RouteProgrammer : public qvark::RouteProgrammerInterface
{
public:
   static constexpr uint32_t kMuxClearAll = 0x80000000;
   static constexpr uint32_t kMuxEnableInput = 0x10000000;
   static constexpr uint32_t kMuxInputShift = 16;

   // owner, helper and registerLock (the lock of the muxes' soft copies) are borrowed.
   RouteProgrammer(RouteController* owner, BoardRouteProgrammerHelper* helper,
                   nQVBRAL000::tMutex* registerLock);
   ~RouteProgrammer() override {}

   void begin(nQVBRALS100::tStatus& status) override;
   void applySetting(uint32_t subtopographyId, uint32_t settingType, uint32_t value,
                     nQVBRALS100::tStatus& status) override;
   void end(nQVBRALS100::tStatus& status) override;

private:
   void programValue(uint32_t value, nQVBRALS100::tStatus& status);
   void writeMux(uint32_t word, nQVBRALS100::tStatus& status);

   RouteController* _owner;
   BoardRouteProgrammerHelper* _helper;
   nQVBRAL000::tMutex* _registerLock;
   uint32_t _selection;
   int32_t _index;
   uint32_t _registerId;

   RouteProgrammer(const RouteProgrammer&) = delete;
   RouteProgrammer& operator=(const RouteProgrammer&) = delete;
};

}  // namespace qv5917_driver
