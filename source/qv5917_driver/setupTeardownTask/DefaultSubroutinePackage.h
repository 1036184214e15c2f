// The default subroutine package, generated at build time by tools/subroutinegen: the two
// tables of its subroutines (start addresses, then identifiers) and the embedded slot of its
// command words: "LZ4" in 8 bytes, the u64 decoded size, 16 zero bytes, then the LZ4 block;
// the block's u64 size follows the slot.
#pragma once

#include <stdint.h>

namespace qv5917_driver
{

#ifdef QV_SMALL_SUBROUTINE_PACKAGE
// The fuzz build's small package: the driver's own subroutines at their addresses, fewer
// others (a reset downloads 452 words instead of 6,366).
constexpr uint32_t kDefaultSubroutineCount = 40;
constexpr uint64_t kDefaultSubroutineDataSize = 3616;
#else
constexpr uint32_t kDefaultSubroutineCount = 272;
constexpr uint64_t kDefaultSubroutineDataSize = 50928;
#endif
// Offsets in the slot.
constexpr uint64_t kSubroutineSlotDecodedSizeOffset = 8;
constexpr uint64_t kSubroutineSlotBlockOffset = 32;

}  // namespace qv5917_driver

extern "C" const uint32_t qv5917_defaultSubroutineTables[2][qv5917_driver::kDefaultSubroutineCount];
extern "C" const uint8_t qv5917_defaultSubroutineData[];
extern "C" const uint64_t qv5917_defaultSubroutineData_compressedSize;
