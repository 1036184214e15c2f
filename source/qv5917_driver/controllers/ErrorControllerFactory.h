// The board's error controller factory: which registers of which map form each error block of
// the isolated side.
//   isolated board    manager: configuration word 0x8 (enable bit 0, disable bit 4) and first
//                     error word 0x41; mux word 0x40, inputs of IsoBoardErrorMuxInputMap
//   isolated channel  manager: channel configuration 0x200 (enable bit 0, disable bit 1) and
//                     first error 0x18e; mux 0x18d, inputs of IsoChannelErrorMuxInputMap
// Each create builds new drivers and a new controller over them (two independent controllers
// over the same registers when asked twice); channel interrupt controllers are not built on
// this board (always empty). Every allocation goes through the status-taking allocation: a
// failure gives kStatusMemoryFull and an empty result, and nothing built stays behind.
// The factory borrows its maps and keeps no record of what it built.
#pragma once

#include <stdint.h>

#include <qv5917_driver_codegen/ErrorMap.h>
#include <qv5917_driver_codegen/IsoBoardErrorMuxInputMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <tavik_shared/ErrorControllerFactoryInterface.h>
#include <tavik_shared/OccurrenceErrorManager.h>
#include <tavik_shared/OccurrenceMux.h>

namespace qv5917_driver
{

class ErrorControllerFactory : public tavik_shared::ErrorControllerFactoryInterface
{
public:
   typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap tNisoFpgaRegMap;
   typedef qv5917_regmaps::tQuelvarIsoFpgaRegMap tIsoFpgaRegMap;
   typedef qv5917_regmaps::tQuelvarIsoChannelRegmap tIsoChannelRegMap;

   typedef tavik_shared::OccurrenceErrorManager<
       tIsoFpgaRegMap::tIsoFpgaConfigReg, tIsoFpgaRegMap::tOccurrenceRegType,
       &tIsoFpgaRegMap::tIsoFpgaConfigReg::writeEnableIsoBoardErrorManagerStb,
       &tIsoFpgaRegMap::tIsoFpgaConfigReg::writeDisableIsoBoardErrorManagerLatchStb>
       tBoardErrorManager;
   typedef tavik_shared::OccurrenceMux<
       tIsoFpgaRegMap::tOccurrenceMuxConfigRegType, tIsoFpgaRegMap::tOccurrenceMuxStatusRegType,
       qv5917_regmaps::nQuelvarIsoFpgaRegMap::OccurrenceMuxActionType,
       qv5917_regmaps::nQuelvarIsoFpgaRegMap::kOccurrenceMuxDisableInput,
       qv5917_regmaps::nQuelvarIsoFpgaRegMap::kOccurrenceMuxEnableInput>
       tBoardOccurrenceMux;
   typedef tavik_shared::OccurrenceErrorManager<
       tIsoChannelRegMap::tIsoChannelConfigReg, tIsoChannelRegMap::tOccurrenceRegType,
       &tIsoChannelRegMap::tIsoChannelConfigReg::writeEnableIsoChannelErrorManagerStb,
       &tIsoChannelRegMap::tIsoChannelConfigReg::writeDisableIsoChannelErrorManagerStb>
       tChannelErrorManager;
   typedef tavik_shared::OccurrenceMux<
       tIsoChannelRegMap::tOccurrenceMuxConfigRegType,
       tIsoChannelRegMap::tOccurrenceMuxStatusRegType,
       qv5917_regmaps::nQuelvarIsoChannelRegmap::OccurrenceMuxActionType,
       qv5917_regmaps::nQuelvarIsoChannelRegmap::kOccurrenceMuxDisableInput,
       qv5917_regmaps::nQuelvarIsoChannelRegmap::kOccurrenceMuxEnableInput>
       tChannelOccurrenceMux;

   // Stores the seven pointers (none owned; registerLock is the channel's register lock, for
   // the measure-FIFO overflow controller); no hardware access.
   ErrorControllerFactory(tNisoFpgaRegMap* nisoFpgaRegMap, tIsoFpgaRegMap* isoFpgaRegMap,
                          tIsoChannelRegMap* isoChannelRegMap, nQVBRAL000::tMutex* registerLock,
                          const IsoBoardErrorMuxInputMap* boardInputMap,
                          const IsoChannelErrorMuxInputMap* channelInputMap,
                          const qv5917_driver_codegen::ErrorMap* errorMap);
   ~ErrorControllerFactory() override {}

   qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface> createBoardErrorController(
       nQVBRALS100::tStatus& status) override;
   // Only channel 0 exists (asserted).
   qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface> createChannelErrorController(
       drevantsharedsource::PhysicalChannelNumber channel, nQVBRALS100::tStatus& status) override;
   qvhtl::SharedPtr<tavik_shared::ChannelInterruptControllerInterface>
   createChannelInterruptController(drevantsharedsource::PhysicalChannelNumber channel,
                                    nQVBRALS100::tStatus& status) override;
   qvhtl::SharedPtr<tavik_shared::MeasureFIFOOverflowStatusControllerInterface>
   createMeasureFIFOOverflowStatusController(nQVBRALS100::tStatus& status) override;

private:
   tNisoFpgaRegMap* _nisoFpgaRegMap;  // kept; nothing on this board uses it
   tIsoFpgaRegMap* _isoFpgaRegMap;
   tIsoChannelRegMap* _isoChannelRegMap;
   nQVBRAL000::tMutex* _registerLock;
   const IsoBoardErrorMuxInputMap* _boardInputMap;
   const IsoChannelErrorMuxInputMap* _channelInputMap;
   const qv5917_driver_codegen::ErrorMap* _errorMap;

   ErrorControllerFactory(const ErrorControllerFactory&) = delete;
   ErrorControllerFactory& operator=(const ErrorControllerFactory&) = delete;
};

}  // namespace qv5917_driver
