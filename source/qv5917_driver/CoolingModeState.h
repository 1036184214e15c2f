// The cooling-mode state of the board device: the cooling mode last applied and where it came
// from (0 none yet, 1 override, 2 plain set). It lives in the board device, starts as {16, 0}
// and survives every reset; the board helper hands its address to the cooling-mode setting.
#pragma once

#include <stdint.h>

namespace qv5917_driver
{

struct CoolingModeState
{
   uint32_t coolingMode;
   uint32_t coolingModeSource;
};

constexpr uint32_t kInitialCoolingMode = 16;
constexpr uint32_t kCoolingModeSourceNone = 0;
constexpr uint32_t kCoolingModeSourceOverride = 1;
constexpr uint32_t kCoolingModeSourcePlainSet = 2;

}  // namespace qv5917_driver
