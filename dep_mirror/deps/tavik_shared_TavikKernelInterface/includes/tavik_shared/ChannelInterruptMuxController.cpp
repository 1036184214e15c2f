/*
 * Re-arms a channel's error interrupts in two passes over one ID list: the first enables every
 * input, the second takes them back if the summary input has latched. The input map translates
 * each error ID to the mux input it is wired to.
 */
#include <tavik_shared/ChannelInterruptMuxController.h>

#include <qvsdbg/qvsdbg.h>

namespace tavik_shared
{

ChannelInterruptMuxController::ChannelInterruptMuxController(
    const qvhtl::SharedPtr<OccurrenceMuxInterface>& mux, const qvhtl::Vector<uint16_t>& errorIds,
    uint16_t summaryErrorId, const ErrorMuxInputMapInterface* inputMap,
    nQVBRALS100::tStatus& status)
    : _mux(mux), _errorIds(), _summaryErrorId(summaryErrorId), _inputMap(inputMap)
{
   QVSDBG_ASSERT(inputMap != nullptr);
   // The copy frees the caller from keeping its list alive, whereas the input map must outlive
   // this object.
   _errorIds.assign(errorIds.begin(), errorIds.end(), status);
}

ChannelInterruptMuxController::~ChannelInterruptMuxController()
{
   _errorIds.clear();
   _mux.reset();
}

void ChannelInterruptMuxController::rearmInterrupts(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint16_t id : _errorIds)
   {
      const uint8_t input = _inputMap->errorToInput(id, status);
      _mux->enableInput(input, status);
   }
   // After a failed enable pass the summary is not read and nothing is disabled again.
   QV_RETURN_IF_FATAL(status);
   const uint8_t summaryInput = _inputMap->errorToInput(_summaryErrorId, status);
   if (!_mux->isInputLatched(summaryInput, status))
   {
      return;
   }
   for (uint16_t id : _errorIds)
   {
      const uint8_t input = _inputMap->errorToInput(id, status);
      _mux->disableInput(input, status);
   }
}

}  // namespace tavik_shared
