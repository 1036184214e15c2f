// Time-out handler of a poller that consults a hardware-state checker first: a wait that
// timed out because the hardware is in error reports that error, and the time-out code only
// when the hardware looks fine.
#pragma once

#include <stdint.h>

#include <yelt/poller/TimeoutHandlerInterface.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>

namespace dravk
{

class CheckHardwareStateTimeoutHandler : public yelt::TimeoutHandlerInterface
{
public:
   CheckHardwareStateTimeoutHandler(HardwareStateCheckerInterface* checker, int32_t timeoutCode);
   ~CheckHardwareStateTimeoutHandler() override;

   void onTimeout(nQVBRALS100::tStatus& status) override;

private:
   HardwareStateCheckerInterface* _checker;
   int32_t _timeoutCode;
};

}  // namespace dravk
