// Status codes of the bridge-chip library.
#pragma once

#include <stdint.h>

namespace wexeltools
{

// A read through a bridge-chip port did not complete in time.
constexpr int64_t kStatusPortReadTimeout = -1074102147;
// A transfer direction (or port operation) that this channel or port does not allow.
constexpr int64_t kStatusDirectionNotAllowed = -1074102161;

}  // namespace wexeltools
