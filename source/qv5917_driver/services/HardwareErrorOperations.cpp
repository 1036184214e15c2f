/*
 * Runs the hardware-error calls on the set's error controller through answerUnlessServed, which
 * takes the controller and a lambda that does the work. The lambdas capture the caller's status by
 * reference, so what the controller reports lands there directly.
 */
#include <qv5917_driver/services/HardwareErrorOperations.h>

#include <qvbral/protons/memory/tUserBuffer.h>

#include <qv5917_driver/controllers/IsolatedControllers.h>
#include <qv5917_driver/services/ServeOrAnswer.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

typedef IsolatedControllers::tHardwareErrorController tController;

}  // namespace

void HardwareErrorOperations::getHardwareErrors(uint64_t bufferAddress, uint32_t bufferSize,
                                                nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Tested before the controller is asked, and the size must match exactly, so the fixed-size
   // copy below can't run past the length the caller stated.
   if (bufferAddress == 0 || bufferSize != kReportSize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   answerUnlessServed(_controllers->getHardwareErrorController(), status,
                      [&](tController& controller)
                      {
                         const tavik_shared::HardwareErrors report = controller.getErrors(status);
                         // Leaves only the lambda. The user buffer stays untouched when the report
                         // could not be read.
                         QV_RETURN_IF_FATAL(status);
                         nQVBRAL000::tUserBuffer(bufferAddress, kReportSize)
                             .write(0, &report, kReportSize, status);
                      });
}

void HardwareErrorOperations::checkBoardAndChannelBasedHardwareErrors(
    uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   answerUnlessServed(_controllers->getHardwareErrorController(), status,
                      [&](tController& controller)
                      { controller.checkErrorState(tController::tChannels(channelMask), status); });
}

void HardwareErrorOperations::clearChannelBasedHardwareErrors(uint64_t channelMask,
                                                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   answerUnlessServed(
       _controllers->getHardwareErrorController(), status,
       [&](tController& controller)
       { controller.clearChannelErrors(tController::tChannels(channelMask), status); });
   // The clear comes first because this waits for the program that carries it out. The calling
   // thread may be held here for up to 15 ms.
   _controllers->getSubroutineDispatcher().waitForSubroutine(
       kClearSource, kClearWait, static_cast<int32_t>(kStatusErrorClearTimeout), status);
}

}  // namespace qv5917_driver
