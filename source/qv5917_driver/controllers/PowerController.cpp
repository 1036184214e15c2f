/*
 * Runs the timed register sequence that starts the transformer and loads the power monitors'
 * settings. Each step sets fields in a register's soft copy, then flushes it to the hardware, and
 * the shared status carries an error past the remaining steps. The fatal checks before the setters
 * matter as much as those before writes, since they keep a failed sequence from altering soft
 * copies that a later flush would send.
 */
#include <qv5917_driver/controllers/PowerController.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// Sleeps on the precise timebase; nothing on a fatal status.
void sleepFor(uint64_t microseconds, nQVBRALS100::tStatus& status)
{
   // Testing here lets callers chain writes and sleeps without a check between them.
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise> pause;
   pause.setTimeout(microseconds, nQVBRAL200_kMicroseconds);
   pause.start();
   pause.waitForTimeout();
}

}  // namespace

PowerController::PowerController(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                                 qv5917_regmaps::tIna231PowerMonitorRegMap* powerMonitorEngine,
                                 qv5917_regmaps::tIna231RegMap* powerMonitor12v,
                                 qv5917_regmaps::tIna231RegMap* powerMonitor33v)
    : _nisoFpgaRegMap(nisoFpgaRegMap),
      _powerMonitorEngine(powerMonitorEngine),
      _powerMonitor12v(powerMonitor12v),
      _powerMonitor33v(powerMonitor33v)
{
   // The methods dereference these pointers without testing them again, so all four maps are
   // required.
   QVSDBG_ASSERT(nisoFpgaRegMap != nullptr && powerMonitorEngine != nullptr);
   QVSDBG_ASSERT(powerMonitor12v != nullptr && powerMonitor33v != nullptr);
}

void PowerController::stopTransformer(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _nisoFpgaRegMap->TransformerControlReg.setTransformerEnable(false);
   _nisoFpgaRegMap->TransformerControlReg.flush(status, true);
}

// Blocks the caller for about 1.4 s when it succeeds: three settle sleeps of 0.1 s and a start
// sleep of 1.1 s.
void PowerController::startTransformer(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   stopTransformer(status);
   sleepFor(kTransformerSettleSleep, status);
   QV_RETURN_IF_FATAL(status);
   // Period and PWM are set while the enable bit is clear. These flushes are not forced, so a
   // repeated start with unchanged values need not write them again.
   _nisoFpgaRegMap->TransformerPeriodReg.setTransformerPeriod(kTransformerPeriod);
   _nisoFpgaRegMap->TransformerPeriodReg.flush(status, false);
   setTransformerPwm(kTransformerFullPwm, status);
   sleepFor(kTransformerSettleSleep, status);
   // The soft copy already shows the enable bit clear from the first stop, so without forcing,
   // this second stop would write nothing.
   stopTransformer(status);
   sleepFor(kTransformerSettleSleep, status);
   // Without this check a failed sequence would still leave the enable bit set in the soft copy.
   QV_RETURN_IF_FATAL(status);
   auto& control = _nisoFpgaRegMap->TransformerControlReg;
   control.setTransformerControlLow(kTransformerControlLow);
   control.setTransformerControlHigh(kTransformerControlHigh);
   control.setTransformerEnable(true);
   control.flush(status, true);
   sleepFor(kTransformerStartSleep, status);
}

void PowerController::setTransformerPwm(uint16_t value, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _nisoFpgaRegMap->TransformerPwmReg.setTransformerPwm(value);
   _nisoFpgaRegMap->TransformerPwmReg.flush(status, false);
}

void PowerController::configurePowerMonitors(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Both monitors receive their calibration before the engine is configured, and an error on the
   // first leaves the second and the engine untouched.
   qv5917_regmaps::tIna231RegMap* const monitors[] = {_powerMonitor12v, _powerMonitor33v};
   for (qv5917_regmaps::tIna231RegMap* monitor : monitors)
   {
      monitor->Ina231CalibrationReg.setCalibration(kPowerMonitorCalibration);
      monitor->Ina231CalibrationReg.flush(status, false);
      QV_RETURN_IF_FATAL(status);
   }
   auto& config = _powerMonitorEngine->Ina231ConfigReg;
   config.setConfigBit31(false);
   config.setConfigBit30(true);
   config.flush(status, false);
}

// The listener interface requires this method. The status is left as it was, so a mode change
// cannot fail here.
void PowerController::applyCoolingMode(uint8_t coolingMode, nQVBRALS100::tStatus& status)
{
   (void)coolingMode;
   (void)status;
}

}  // namespace qv5917_driver
