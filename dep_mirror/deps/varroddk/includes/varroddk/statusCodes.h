// Status codes of the trigger-line interconnect driver.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/statusCodes.h>

namespace varroddk
{

// The port is not attached to a block, or the block's owner bit refuses line-mask programming.
constexpr int64_t kStatusNotAvailable = -700000;
// The block at the attach offset does not carry the interconnect's identification value.
constexpr int64_t kStatusWrongIdentification = -700001;
// A driven line is already reserved.
constexpr int64_t kStatusAlreadyReserved = -700020;
// A bank, line, user or owner outside its range, or a connection of a bank to itself.
constexpr int64_t kStatusInvalidArgument = nQVBRALS100::kStatusInvalidParameter;

}  // namespace varroddk
