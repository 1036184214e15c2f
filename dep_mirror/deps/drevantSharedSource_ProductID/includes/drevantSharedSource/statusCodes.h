// Status codes of the board's shared library (channel numbers and front-end accessors).
#pragma once

#include <stdint.h>

namespace drevantsharedsource
{

// An invalid channel or channel bitmask: empty, or naming channels the board does not have.
constexpr int64_t kStatusInvalidChannel = -1074117885;
// The isolated-FPGA mailbox did not report ready for a new access within its time-out.
constexpr int64_t kStatusIsoRegNotReadyForNewAccess = -1074116992;
// The isolated-FPGA mailbox did not deliver a read response within its time-out.
constexpr int64_t kStatusIsoRegNoReadResponse = -1074116991;
// The power-monitor engine stayed busy beyond its time-out.
constexpr int64_t kStatusPowerMonitorEngineBusy = -1074117857;
// A power-monitor transfer did not report done within its time-out.
constexpr int64_t kStatusPowerMonitorTransferNotDone = -1074117856;

}  // namespace drevantsharedsource
