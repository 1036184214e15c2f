/*
 * Assembles the error controllers of the isolated board and of its channel from register blocks in
 * borrowed maps. Both go through one template helper, which builds a manager and a mux, then joins
 * them with an input map and the common error map in a single controller. The public methods
 * differ in the registers, strobe types and input map they select. Results are returned as shared
 * pointers, and the factory's own members do not change after construction.
 */
#include <qv5917_driver/controllers/ErrorControllerFactory.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/numeric_cast.h>
#include <qvsdbg/qvsdbg.h>
#include <tavik_shared/OccurrenceErrorController.h>

#include <qv5917_driver/controllers/isolated/MeasureFIFOOverflowStatusController.h>

namespace qv5917_driver
{

namespace
{

// The controller over a new manager and a new mux; the two local pointers are released once
// the controller holds its own references.
template <class tManager, class tMux, class tConfigReg, class tOccurrenceReg, class tMuxConfigReg,
          class tMuxStatusReg>
qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface> buildController(
    tConfigReg* configReg, tOccurrenceReg* occurrenceReg, tMuxConfigReg* muxConfigReg,
    tMuxStatusReg* muxStatusReg, const tavik_shared::ErrorMuxInputMapInterface* inputMap,
    const tavik_shared::ErrorMap* errorMap, nQVBRALS100::tStatus& status)
{
   // Leaving this early means a fatal status on entry allocates nothing and never dereferences
   // inputMap, which the mux construction below needs.
   QV_RETURN_VALUE_IF_FATAL(status, qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>());
   qvhtl::SharedPtr<tavik_shared::ErrorManagerInterface> manager(
       new (status, false) tManager(configReg, occurrenceReg), status);
   // The mux takes its input count as 8 bits, so the input map must report no more than 255
   // inputs; the checked cast guards that narrowing.
   qvhtl::SharedPtr<tavik_shared::OccurrenceMuxInterface> mux(
       new (status, false) tMux(muxConfigReg, muxStatusReg,
                                qvsdbg::numeric_cast<uint8_t>(inputMap->getNumberOfInputs())),
       status);
   // One test covers both allocations. If either failed, the local shared pointers release
   // whatever was built as the function returns, and no controller is created over a missing part.
   QV_RETURN_VALUE_IF_FATAL(status, qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>());
   // Manager and mux go in as shared pointers, but inputMap and errorMap as plain pointers, so no
   // ownership of the maps is handed over.
   return qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>(
       new (status, false) tavik_shared::OccurrenceErrorController(manager, mux, inputMap, errorMap),
       status);
}

}  // namespace

ErrorControllerFactory::ErrorControllerFactory(tNisoFpgaRegMap* nisoFpgaRegMap,
                                               tIsoFpgaRegMap* isoFpgaRegMap,
                                               tIsoChannelRegMap* isoChannelRegMap,
                                               nQVBRAL000::tMutex* registerLock,
                                               const IsoBoardErrorMuxInputMap* boardInputMap,
                                               const IsoChannelErrorMuxInputMap* channelInputMap,
                                               const qv5917_driver_codegen::ErrorMap* errorMap)
    : _nisoFpgaRegMap(nisoFpgaRegMap),
      _isoFpgaRegMap(isoFpgaRegMap),
      _isoChannelRegMap(isoChannelRegMap),
      _registerLock(registerLock),
      _boardInputMap(boardInputMap),
      _channelInputMap(channelInputMap),
      _errorMap(errorMap)
{
}

qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>
ErrorControllerFactory::createBoardErrorController(nQVBRALS100::tStatus& status)
{
   // The template arguments fix which enable and disable strobes the manager uses, so they must
   // match the register block passed here. Of the mux register arrays, only element 0 is used.
   return buildController<tBoardErrorManager, tBoardOccurrenceMux>(
       &_isoFpgaRegMap->IsoFpgaConfigReg, &_isoFpgaRegMap->OccurrenceRegType,
       &_isoFpgaRegMap->OccurrenceMuxConfigRegType[0], &_isoFpgaRegMap->OccurrenceMuxStatusRegType[0],
       _boardInputMap, _errorMap, status);
}

qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>
ErrorControllerFactory::createChannelErrorController(
    drevantsharedsource::PhysicalChannelNumber physicalChannelNumber, nQVBRALS100::tStatus& status)
{
   // The number is only checked, not used to pick registers: the channel map describes a single
   // channel.
   QVSDBG_ASSERT(physicalChannelNumber.value == 0);
   // Tested before the map pointer, so a caller whose earlier setup already failed gets an empty
   // result without needing a channel map.
   QV_RETURN_VALUE_IF_FATAL(status, qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>());
   QVSDBG_ASSERT(_isoChannelRegMap != nullptr);
   return buildController<tChannelErrorManager, tChannelOccurrenceMux>(
       &_isoChannelRegMap->IsoChannelConfigReg, &_isoChannelRegMap->OccurrenceRegType_0x18E,
       &_isoChannelRegMap->OccurrenceMuxConfigRegType_0x18D,
       &_isoChannelRegMap->OccurrenceMuxStatusRegType_0x18D, _channelInputMap, _errorMap, status);
}

qvhtl::SharedPtr<tavik_shared::ChannelInterruptControllerInterface>
ErrorControllerFactory::createChannelInterruptController(
    drevantsharedsource::PhysicalChannelNumber channel, nQVBRALS100::tStatus& status)
{
   (void)channel;
   (void)status;
   // The status is left as it was, so callers must test the returned pointer; a good status does
   // not mean that a controller exists.
   return qvhtl::SharedPtr<tavik_shared::ChannelInterruptControllerInterface>();
}

qvhtl::SharedPtr<tavik_shared::MeasureFIFOOverflowStatusControllerInterface>
ErrorControllerFactory::createMeasureFIFOOverflowStatusController(nQVBRALS100::tStatus& status)
{
   return qvhtl::SharedPtr<tavik_shared::MeasureFIFOOverflowStatusControllerInterface>(
       new (status, false) MeasureFIFOOverflowStatusController(_isoChannelRegMap, _registerLock, status),
       status);
}

}  // namespace qv5917_driver
