// The measure-FIFO overflow flags of the channels: read one channel's flag, or check the
// channels of a bitmask (an overflow answers its status code).
#pragma once

#include <stdint.h>

#include <drevantSharedSource/channels/ChannelNumbers.h>
#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

class MeasureFIFOOverflowStatusControllerInterface
{
public:
   virtual ~MeasureFIFOOverflowStatusControllerInterface() {}
   [[nodiscard]] virtual bool isMeasureFIFOOverflowed(
       drevantsharedsource::PhysicalChannelNumber channel, nQVBRALS100::tStatus& status) = 0;
   virtual void checkMeasureFIFOOverflowStatus(uint64_t channelMask,
                                               nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
