/*
 * Turns the raw error IDs of one error block into mux inputs and public status codes, and drives
 * the block's mux and error manager. Disabling goes from ID through the input map to a mux input;
 * checking goes from the manager's first-error ID through the error map into the caller's status.
 * An error already in that status stops each operation before it reaches the hardware.
 */
#include <tavik_shared/OccurrenceErrorController.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/poller/Poller.h>

#include <tavik_shared/statusCodes.h>

namespace tavik_shared
{

namespace
{

typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>, uint16_t>
    tIdlePoller;

}  // namespace

OccurrenceErrorController::OccurrenceErrorController(
    const qvhtl::SharedPtr<ErrorManagerInterface>& errorManager,
    const qvhtl::SharedPtr<OccurrenceMuxInterface>& mux, const ErrorMuxInputMapInterface* inputMap,
    const ErrorMap* errorMap)
    : _errorManager(errorManager), _mux(mux), _inputMap(inputMap), _errorMap(errorMap)
{
   QVSDBG_ASSERT(inputMap != nullptr && errorMap != nullptr);
}

OccurrenceErrorController::~OccurrenceErrorController()
{
   _mux.reset();
   _errorManager.reset();
}

void OccurrenceErrorController::disableErrors(const qvhtl::Vector<uint64_t>& errors,
                                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint64_t entry : errors)
   {
      // Bits 16-63 are dropped here: entry 0x10300 gives ID 0x300 (768), and its channel bit 16
      // plays no part.
      const uint16_t errorId = static_cast<uint16_t>(entry & 0xFFFFu);
      if (_inputMap->contains(errorId, status))
      {
         _mux->disableInput(_inputMap->errorToInput(errorId, status), status);
      }
   }
}

void OccurrenceErrorController::enableErrorManager(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tIdlePoller poller(kIdlePollFirstWait, kIdlePollLongestWait,
                      static_cast<int32_t>(kStatusErrorManagerNotIdle));
   poller.poll(*_errorManager, &ErrorManagerInterface::readErrorStatus, 0, 0xFFFFu,
               kIdlePollTimeout, true, tIdlePoller::kConditionEqual, status);
   // The manager is enabled again whatever the poll gave; the poll's error stays first.
   nQVBRALS100::tLocalStatus local(status);
   // A separate status keeps a poll timeout from being passed to enable as an incoming error.
   _errorManager->enable(local);
}

void OccurrenceErrorController::checkErrorState(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint16_t errorId = readErrorStatus(status);
   if (errorId == 0)
   {
      return;
   }
   const int64_t code =
       _errorMap->hasPrivate(errorId) ? _errorMap->privateToPublic(errorId) : kStatusHardwareError;
   QV_SET_STATUS(status, code);
}

uint16_t OccurrenceErrorController::readErrorStatus(nQVBRALS100::tStatus& status)
{
   // This 0 equals the "no error" ID, so callers must look at the status too.
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return _errorManager->readErrorStatus(status);
}

void OccurrenceErrorController::getLatchedErrors(qvhtl::Vector<uint16_t>& ids,
                                                 nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _mux->getLatchedInputs(ids, status);
}

void OccurrenceErrorController::clearErrors(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The mux latches go first, so the manager is re-armed only after the old occurrences have been
   // cleared.
   _mux->clearAllLatched(status);
   _errorManager->disable(status);
   _errorManager->enable(status);
}

}  // namespace tavik_shared
