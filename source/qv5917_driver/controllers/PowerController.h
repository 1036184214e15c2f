// The power controller of the non-isolated side: it starts the transformer that the
// non-isolated FPGA drives and sets up the two INA231 power monitors (setup level 6), and it
// listens to the cooling mode (nothing to apply on this board).
//
// startTransformer, every write to the non-isolated FPGA map; "forced" writes even an
// unchanged soft copy; the sleeps use the precise timebase:
//   1. control bit 0 cleared, forced          2. sleep 100 ms
//   3. period 0x31                            4. PWM 0xFFFF (setTransformerPwm)
//   5. sleep 100 ms                           6. control bit 0 cleared, forced
//   7. sleep 100 ms
//   8. control bits 7:1 = 10, bits 31:16 = 10 and bit 0 set in one update, forced
//   9. sleep 1.1 s
// configurePowerMonitors: calibration 0x0A00 into the 12 V monitor, then into the 3.3 V
// monitor (each through the power-monitor engine), then the engine's configuration word with
// bit 31 clear and bit 30 set.
// Any error ends a sequence at once: no later write and no later sleep.
//
// The controller owns nothing and takes no lock: set-up (levels 6 and 7) and the IO gate of
// the calling session serialise its callers.
#pragma once

#include <stdint.h>

#include <qv5917_regMaps/Ina231RegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_Ina231PowerMonitorRegMap.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/CoolingModeSetting.h>

namespace qv5917_driver
{

class PowerControllerInterface
{
public:
   virtual ~PowerControllerInterface() {}
   virtual void startTransformer(nQVBRALS100::tStatus& status) = 0;
   virtual void configurePowerMonitors(nQVBRALS100::tStatus& status) = 0;
   // Replaces the PWM field (bits 15:0) and writes it when the soft copy changed or is dirty.
   virtual void setTransformerPwm(uint16_t value, nQVBRALS100::tStatus& status) = 0;
   virtual void applyCoolingMode(uint8_t coolingMode, nQVBRALS100::tStatus& status) = 0;
};

class PowerController : public PowerControllerInterface, public CoolingModeListenerInterface
{
public:
   // Sequence constants (sleeps in microseconds).
   static constexpr uint64_t kTransformerSettleSleep = 100000;
   static constexpr uint64_t kTransformerStartSleep = 1100000;
   static constexpr uint16_t kTransformerPeriod = 0x31;
   static constexpr uint16_t kTransformerFullPwm = 0xFFFF;
   static constexpr uint8_t kTransformerControlLow = 10;
   static constexpr uint16_t kTransformerControlHigh = 10;
   static constexpr uint16_t kPowerMonitorCalibration = 0x0A00;

   // None of the maps is owned.
   PowerController(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                   qv5917_regmaps::tIna231PowerMonitorRegMap* powerMonitorEngine,
                   qv5917_regmaps::tIna231RegMap* powerMonitor12v,
                   qv5917_regmaps::tIna231RegMap* powerMonitor33v);
   ~PowerController() override {}

   void startTransformer(nQVBRALS100::tStatus& status) override;
   void configurePowerMonitors(nQVBRALS100::tStatus& status) override;
   void setTransformerPwm(uint16_t value, nQVBRALS100::tStatus& status) override;
   // Nothing to apply on this board.
   void applyCoolingMode(uint8_t coolingMode, nQVBRALS100::tStatus& status) override;

private:
   // Clears bit 0 of the control register and writes it, forced.
   void stopTransformer(nQVBRALS100::tStatus& status);

   qv5917_regmaps::tQuelvarNisoFpgaRegMap* _nisoFpgaRegMap;
   qv5917_regmaps::tIna231PowerMonitorRegMap* _powerMonitorEngine;
   qv5917_regmaps::tIna231RegMap* _powerMonitor12v;
   qv5917_regmaps::tIna231RegMap* _powerMonitor33v;

   PowerController(const PowerController&) = delete;
   PowerController& operator=(const PowerController&) = delete;
};

}  // namespace qv5917_driver
