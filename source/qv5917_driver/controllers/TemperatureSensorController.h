// The board temperature sensor of the non-isolated FPGA (`tVrefTempSensorReg`, bits 15:0 the
// raw reading, bit 16 valid).
//
// readTemperatureSensor polls the register straight from the hardware until the valid bit is
// set: reads 100 us apart at first, the wait doubling up to 100 ms, for at most 0.5 s on the
// precise timebase. A reading that never becomes valid runs the hardware-state checkers: a
// fault they find is the result, otherwise kStatusTemperatureNotValid. Either way the call answers the low 16
// bits of the last value read, unscaled. No lock: the calling session's IO gate serialises.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/checkHardwareStateTimeoutHandler/CheckHardwareStateTimeoutHandler.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class TemperatureSensorController
{
public:
   // Poll settings, in microseconds.
   static constexpr uint64_t kPollFirstWait = 100;
   static constexpr uint64_t kPollLongestWait = 100000;
   static constexpr uint64_t kPollTimeout = 500000;

   // Neither is owned: the map holds the sensor register; checkers run on a time-out.
   TemperatureSensorController(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                               dravk::HardwareStateCheckerInterface* checkers);
   virtual ~TemperatureSensorController() {}

   // 0 and no access when the status is already fatal.
   [[nodiscard]] uint16_t readTemperatureSensor(nQVBRALS100::tStatus& status);

private:
   qv5917_regmaps::tQuelvarNisoFpgaRegMap* _nisoFpgaRegMap;
   dravk::CheckHardwareStateTimeoutHandler _timeoutHandler;

   TemperatureSensorController(const TemperatureSensorController&) = delete;
   TemperatureSensorController& operator=(const TemperatureSensorController&) = delete;
};

}  // namespace qv5917_driver
