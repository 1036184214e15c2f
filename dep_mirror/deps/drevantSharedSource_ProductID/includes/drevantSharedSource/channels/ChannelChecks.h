// Argument checks of a channel bitmask from user mode, run in this order by the board
// device's operations: checkInvalidBitsNotSet, then checkBitmaskNotEmpty. Both return at
// once when the status already holds an error, so a bad bitmask reports once.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/channels/ChannelBitmask.h>
#include <drevantSharedSource/statusCodes.h>
#include <qvbral/quarks/status/status.h>

namespace drevantsharedsource
{

// The physical channels of this board: channel 0 only.
constexpr uint64_t kBoardPhysicalChannels = 0x1;

// kStatusInvalidChannel when the bitmask is empty.
void checkBitmaskNotEmpty(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status);
// kStatusInvalidChannel when the bitmask names a channel outside the board's channels.
void checkInvalidBitsNotSet(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status);

}  // namespace drevantsharedsource
