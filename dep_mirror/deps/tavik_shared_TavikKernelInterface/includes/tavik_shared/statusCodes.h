// Status codes of the hardware-error library.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/statusCodes.h>

namespace tavik_shared
{

// A latched hardware error that has no public code of its own: the board's generic
// hardware-fault code.
constexpr int64_t kStatusHardwareError = dravk::kStatusHardwareFault;
// An error manager still showed a latched error when it was to be enabled again.
constexpr int64_t kStatusErrorManagerNotIdle = -1074116984;
// An error ID or mux input that a generated table does not hold.
constexpr int64_t kStatusIdNotInTable = -1074117888;

}  // namespace tavik_shared
