// The route controller: the output drivers of the trigger lines behind some route
// destinations, and the auxiliary IO configuration of the GPIO lines.
//   - PXI trigger lines 0 to 8 (terminals 21 to 29): their configuration registers in the
//     non-isolated FPGA map;
//   - GPIO trigger lines 0 to 3 (terminals 31 to 34): their configuration and mode registers in
//     the isolated FPGA map, chosen by the register ID of the line's mux.
// The route programmer switches a line's driver off before it changes the line's mux and on
// again after it connects a source. Each change edits the register's soft copy and flushes it,
// so the hardware sees a write only when the soft copy changed. The controller has no lock:
// the route programmer calls it under the routing resources' lock, and setAuxiliaryIoConfig
// only copies eight words.
#pragma once

#include <stdint.h>

#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qvbral/quarks/status/status.h>
#include <yelt/poller/TimeoutHandlerInterface.h>

namespace qv5917_driver
{

class RouteController
{
public:
   typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap tNisoFpgaRegMap;
   typedef qv5917_regmaps::tQuelvarIsoFpgaRegMap tIsoFpgaRegMap;

   // The auxiliary IO configuration: the output-mode words of GPIO lines 0 to 3, then their
   // polarity words.
   static constexpr uint32_t kAuxiliaryIoConfigWords = 8;
   static constexpr uint32_t kGpioLineCount = 4;
   static constexpr uint32_t kDefaultOutputModeWord = 1147;
   static constexpr uint32_t kDefaultPolarityWord = 1149;
   // Output pulse durations written when a line starts driving.
   static constexpr uint32_t kPxiOutPulseDuration = 25;
   static constexpr uint32_t kGpioOutPulseDuration = 30;
   // The wait for a GPIO line's direction to settle, in microseconds.
   static constexpr uint64_t kGpioStableTimeoutUs = 5;

   // The maps are borrowed.
   RouteController(tNisoFpgaRegMap* nisoFpgaRegMap, tIsoFpgaRegMap* isoFpgaRegMap);
   virtual ~RouteController() {}

   // PXI line 0 to 8: driver on (direction out, pulse 25) or off (direction in).
   virtual void enablePxiTrigLine(uint32_t line, nQVBRALS100::tStatus& status);
   virtual void disablePxiTrigLine(uint32_t line, nQVBRALS100::tStatus& status);
   // The GPIO line whose mux has the register ID; any other ID does nothing. Enabling writes
   // the output mode and the configuration from the auxiliary IO words, then waits for the
   // direction's stable bit (kStatusHardwareFault when it does not settle in 5 microseconds).
   virtual void enableGpioTrigLine(uint32_t muxRegisterId, nQVBRALS100::tStatus& status);
   virtual void disableGpioTrigLine(uint32_t muxRegisterId, nQVBRALS100::tStatus& status);

   // Copies the eight words; they take effect the next time a route connects the GPIO line.
   void setAuxiliaryIoConfig(const uint32_t* configuration, nQVBRALS100::tStatus& status);
   const uint32_t* getAuxiliaryIoConfig() const { return _auxiliaryIoConfig; }

private:
   tNisoFpgaRegMap::tPxiTrigConfigRegType* pxiConfig(uint32_t line);

   tNisoFpgaRegMap* _nisoFpgaRegMap;
   tIsoFpgaRegMap* _isoFpgaRegMap;
   uint64_t _pollInitialSleepUs;
   uint64_t _pollMaximumSleepUs;
   int32_t _pollTimeoutCode;
   yelt::TimeoutHandlerInterface* _pollTimeoutHandler;
   uint32_t _auxiliaryIoConfig[kAuxiliaryIoConfigWords];

   RouteController(const RouteController&) = delete;
   RouteController& operator=(const RouteController&) = delete;
};

}  // namespace qv5917_driver
