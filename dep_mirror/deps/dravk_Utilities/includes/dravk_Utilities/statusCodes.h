// Status codes of the device framework's register verifiers, as the board's set-up tasks
// instantiate them, and of its firmware images.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/statusCodes.h>

namespace dravk
{

// A hardware fault: the access path from the non-isolated to the isolated FPGA reports busy
// (bit 31 of its status register set), among other faults without a code of their own.
constexpr int64_t kStatusHardwareFault = -1074116981;
// The isolated FPGA does not carry the expected design's signature.
constexpr int64_t kStatusIsolatedSignatureMismatch = -1074116995;
// The non-isolated FPGA does not carry the expected design's signature.
constexpr int64_t kStatusNonIsolatedSignatureMismatch = -1074116996;
// The bridge chip does not carry its expected signature.
constexpr int64_t kStatusBridgeChipSignatureMismatch = -1074102152;

// An embedded firmware block that does not decode to its stated size.
constexpr int64_t kStatusFirmwareDecodeMismatch = nQVBRALS100::kStatusUnexpectedValue;

}  // namespace dravk
