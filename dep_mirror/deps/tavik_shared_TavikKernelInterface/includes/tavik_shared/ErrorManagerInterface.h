// The error manager of one FPGA error block: switched on and off by strobes, it latches the
// ID of the first error seen since it was enabled.
//
// Every operation does nothing when the status already holds an error.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

class ErrorManagerInterface
{
public:
   virtual ~ErrorManagerInterface() {}
   // Pulses the enable strobe.
   virtual void enable(nQVBRALS100::tStatus& status) = 0;
   // Pulses the disable strobe.
   virtual void disable(nQVBRALS100::tStatus& status) = 0;
   // The ID of the first error latched since the manager was enabled; 0 when none (and on an
   // incoming error).
   virtual uint16_t readErrorStatus(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
