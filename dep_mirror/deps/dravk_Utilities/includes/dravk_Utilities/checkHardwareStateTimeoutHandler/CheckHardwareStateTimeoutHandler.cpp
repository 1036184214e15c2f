/*
 * Turns a poller's time-out into an error by letting the checker write into the status first and
 * setting the stored code only while that status is still not fatal.
 */
#include <dravk_Utilities/checkHardwareStateTimeoutHandler/CheckHardwareStateTimeoutHandler.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

CheckHardwareStateTimeoutHandler::CheckHardwareStateTimeoutHandler(
    HardwareStateCheckerInterface* checker, int32_t timeoutCode)
    : _checker(checker), _timeoutCode(timeoutCode)
{
   QVSDBG_ASSERT(checker != NULL);
}

CheckHardwareStateTimeoutHandler::~CheckHardwareStateTimeoutHandler() {}

void CheckHardwareStateTimeoutHandler::onTimeout(nQVBRALS100::tStatus& status)
{
   // A status that is already fatal keeps its error and the checker is not called.
   QV_RETURN_IF_FATAL(status);
   _checker->checkHardwareState(status);
   if (status.isNotFatal())
   {
      QV_SET_STATUS(status, _timeoutCode);
   }
}

}  // namespace dravk
