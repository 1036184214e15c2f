// The hardware-error controller's check as a hardware-state checker: every hardware-state
// check of the board also reports latched hardware errors of the board and the channels of
// its bitmask.
#pragma once

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qvsdbg/qvsdbg.h>

#include <tavik_shared/HardwareErrorControllerInterface.h>
#include <tavik_shared/HardwareErrors.h>

namespace tavik_shared
{

class HardwareErrorChecker : public dravk::HardwareStateCheckerInterface
{
public:
   typedef HardwareErrorControllerInterface<HardwareErrors> tController;

   // The controller is borrowed.
   HardwareErrorChecker(tController::tChannels channels, tController* controller)
       : _channels(channels), _controller(controller)
   {
      QVSDBG_ASSERT(controller != nullptr);
   }
   ~HardwareErrorChecker() override {}

   void checkHardwareState(nQVBRALS100::tStatus& status) override
   {
      _controller->checkErrorState(_channels, status);
   }

private:
   tController::tChannels _channels;
   tController* _controller;
};

}  // namespace tavik_shared
