// Status codes of the board's shared library (channel numbers and front-end accessors).
#pragma once

#include <stdint.h>

namespace drevantsharedsource
{

// An invalid channel or channel bitmask: empty, or naming channels the board does not have.
constexpr int64_t kStatusInvalidChannel = -1074117885;

}  // namespace drevantsharedsource
