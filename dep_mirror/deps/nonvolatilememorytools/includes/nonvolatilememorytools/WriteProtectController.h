// The write-protect line of the calibration flash: one line of the timing chip's digital
// output block ("DO"). Construction makes the line an output (its bit in the direction
// register); enableWriteProtect drives it low, disableWriteProtect high, through the static
// output register. The line keeps its level when the controller goes away.
//
// Each register update changes the soft copy and writes the register only when the soft copy
// changed or was already dirty, so disabling twice in a row writes once. A register outside
// the map's window gives kStatusOutOfWindow and is not written. Every operation takes the status last and
// does nothing when it already holds an error; so does construction (the inert form).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <tmx9_regMaps/DO.h>

namespace tmx9tools
{

class WriteProtectController
{
public:
   // The map is not owned and must outlive the controller. lineMask: the line's bit.
   WriteProtectController(tmx9_regmaps::tDO& doRegisterMap, uint32_t lineMask,
                          nQVBRALS100::tStatus& status);
   virtual ~WriteProtectController() {}

   // The line goes low: the flash refuses status-register changes once they are locked.
   virtual void enableWriteProtect(nQVBRALS100::tStatus& status);
   // The line goes high.
   virtual void disableWriteProtect(nQVBRALS100::tStatus& status);

   uint32_t getLineMask() const { return _lineMask; }

private:
   tmx9_regmaps::tDO& _doRegisterMap;
   uint32_t _lineMask;

   WriteProtectController(const WriteProtectController&) = delete;
   WriteProtectController& operator=(const WriteProtectController&) = delete;
};

}  // namespace tmx9tools
