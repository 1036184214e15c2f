// Whether the measure FIFO of a channel overflowed: what the error-controller factory and the
// board helper ask of a board's measure-FIFO overflow controller.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

class MeasureFIFOOverflowStatusControllerInterface
{
public:
   virtual ~MeasureFIFOOverflowStatusControllerInterface() {}
   // Whether the physical channel's measure FIFO overflowed; false on an incoming error.
   virtual bool isMeasureFIFOOverflowed(uint32_t physicalChannel,
                                        nQVBRALS100::tStatus& status) = 0;
   // Reports the overflow of the first channel of the bitmask (from bit 0 up) that overflowed.
   virtual void checkMeasureFIFOOverflowStatus(uint64_t channelBitmask,
                                               nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
