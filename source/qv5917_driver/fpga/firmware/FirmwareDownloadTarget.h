// What a firmware image is for.
#pragma once

#include <stdint.h>

namespace qv5917_driver
{

enum FirmwareDownloadTarget : uint32_t
{
   kNonIsolatedFpga = 0,
   kIsolatedFpga = 1,
   kSubroutineData = 2,
};

}  // namespace qv5917_driver
