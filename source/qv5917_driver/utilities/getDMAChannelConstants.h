// What differs between the board's three DMA channels: the BAR 0 offset of the channel's
// stream-circuit block (its map is a window of 0x938 bytes from there), the transfer
// direction, and the name under which the channel's stream FIFO map is registered.
//
//   channel  stream circuit  direction        stream FIFO map
//   0        0x84000         device to host   "MainMeasureStreamFifo"
//   1        0x86000         host to device   "MainSourceStreamFifo"
//   2        0x88000         device to host   "DebugMeasureStreamFifo"
#pragma once

#include <stdint.h>

#include <wexelTools/TransferDirection.h>

namespace qv5917_driver
{

namespace constants
{
constexpr uint32_t numberOfDMAChannels = 3;
}  // namespace constants

struct DMAChannelConstants
{
   uint32_t streamCircuitOffset;
   uint32_t transferDirection;
   const char* streamFifoName;
};

// The channel's record; a channel of 3 or more is an assertion failure.
const DMAChannelConstants& getDMAChannelConstants(uint32_t dmaChannelNumber);

}  // namespace qv5917_driver
