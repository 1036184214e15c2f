// Status codes of the bridge-chip library.
#pragma once

#include <stdint.h>

namespace wexeltools
{

// A read through a bridge-chip port did not complete in time.
constexpr int64_t kStatusPortReadTimeout = -1074102147;
// A transfer direction (or port operation) that this channel or port does not allow.
constexpr int64_t kStatusDirectionNotAllowed = -1074102161;
// A DMA stream is already running (a start while a transfer is in progress, a clear of the
// transfers of a running channel, a restart of lists already connected).
constexpr int64_t kStatusStreamAlreadyRunning = -1074102162;
// A stream circuit is already running.
constexpr int64_t kStatusStreamCircuitAlreadyRunning = -1074102163;
// A transfer added with a repeat count of 0.
constexpr int64_t kStatusRepeatCountZero = -1074102164;
// A DMA channel did not report ready in time after its start.
constexpr int64_t kStatusChannelReadyTimeout = -1074102151;
// A DMA channel did not finish in time after its stop, or a stream circuit did not answer.
constexpr int64_t kStatusTransferDoneTimeout = -1074102148;

// A firmware image for another target than the downloader's.
constexpr int64_t kStatusFirmwareTargetMismatch = -1074102166;
// A firmware image whose size is not the exact size its FPGA takes.
constexpr int64_t kStatusFirmwareSizeMismatch = -1074102165;
// The bridge's FPGA loader did not report ready for data, or loaded, in time.
constexpr int64_t kStatusFirmwareLoadTimeout = -1074102145;
// IO port 2 did not reach the state it was asked for in time.
constexpr int64_t kStatusIOPortTimeout = -1074102150;

}  // namespace wexeltools
