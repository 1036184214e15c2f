// Direction of a bridge DMA channel's transfers.
#pragma once

#include <stdint.h>

namespace wexeltools
{

constexpr uint32_t transferDirectionHostToDevice = 0;
constexpr uint32_t transferDirectionDeviceToHost = 1;

}  // namespace wexeltools
