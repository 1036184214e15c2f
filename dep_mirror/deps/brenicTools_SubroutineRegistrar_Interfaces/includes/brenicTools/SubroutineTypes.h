// The sequence engine's word types: a command word, stored little-endian in memory and in the
// local RAM, and the identifier by which the driver starts a subroutine.
#pragma once

#include <stdint.h>

namespace brenictools
{

using Command = uint64_t;
using SubroutineId = uint32_t;

}  // namespace brenictools
