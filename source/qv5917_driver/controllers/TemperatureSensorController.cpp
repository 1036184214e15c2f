/*
 * Waits for the sensor register to flag a valid reading and returns the raw value. The poller
 * refreshes the register's soft copy on each read, and the result is taken from that copy.
 */
#include <qv5917_driver/controllers/TemperatureSensorController.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/poller/Poller.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise> >
    tSensorPoller;
typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap::tVrefTempSensorReg tSensorReg;

constexpr uint32_t kValidBit = 1u << 16;
// A handler reports the time-out; the poller's own code is not used.
constexpr int32_t kUnusedTimeoutCode = 0;

}  // namespace

TemperatureSensorController::TemperatureSensorController(
    qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
    dravk::HardwareStateCheckerInterface* checkers)
    : _nisoFpgaRegMap(nisoFpgaRegMap),
      _timeoutHandler(checkers, static_cast<int32_t>(kStatusTemperatureNotValid))
{
   QVSDBG_ASSERT(nisoFpgaRegMap != nullptr);
}

uint16_t TemperatureSensorController::readTemperatureSensor(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   tSensorReg& sensor = _nisoFpgaRegMap->VrefTempSensorReg;
   tSensorPoller poller(kPollFirstWait, kPollLongestWait, kUnusedTimeoutCode, &_timeoutHandler);
   // Mask and expected value are both bit 16, so the reading in the low bits has no influence on
   // when the wait ends. After a time-out the return below still runs, so a caller must check the
   // status before it uses the number.
   poller.poll(sensor, &tSensorReg::readRegister, kValidBit, kValidBit, kPollTimeout, true,
               tSensorPoller::kConditionAllSet, status);
   return sensor.getSensorValue();
}

}  // namespace qv5917_driver
