// The optional 96-byte block that user mode may pass with a reset: twelve little-endian 64-bit
// words. Every address is a user-space address of the calling process. Without a block every
// word counts as 0. The board helper passes the words on unchanged to the set-up tasks that
// use them (non-isolated image: level 4; isolated image: level 7; subroutine package: level 8;
// start-up words: level 14).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qv5917_driver
{

struct CustomResetParameters
{
   // 0x00, 0x08: a non-isolated FPGA image used instead of the embedded one (address and size
   // in bytes; the embedded image is used when either is 0).
   uint64_t customNonIsolatedFpgaImage;
   uint64_t customNonIsolatedFpgaImageSize;
   // 0x10, 0x18: the same for the isolated FPGA.
   uint64_t customIsolatedFpgaImage;
   uint64_t customIsolatedFpgaImageSize;
   // 0x20 to 0x40: a subroutine package: its 64-bit command words and their count (must fit in
   // 32 bits), the subroutine-ID table, the start-address table and the number of subroutines
   // (must fit in 32 bits). All five 0 selects the embedded package.
   uint64_t customSubroutineData;
   uint64_t customSubroutineDataWordCount;
   uint64_t customSubroutineIds;
   uint64_t customSubroutineAddresses;
   uint64_t customSubroutineCount;
   // 0x48, 0x50: the hardware errors to disable at board start-up (one 64-bit word each).
   uint64_t errorsToDisable;
   uint64_t errorsToDisableCount;
   // 0x58: non-zero: a failure of the board start-up subroutine does not stop set-up.
   uint64_t ignoreBoardStartupFailure;
};

static_assert(sizeof(CustomResetParameters) == 96, "the reset block is 96 bytes");
static_assert(offsetof(CustomResetParameters, customSubroutineCount) == 0x40, "layout");
static_assert(offsetof(CustomResetParameters, ignoreBoardStartupFailure) == 0x58, "layout");

}  // namespace qv5917_driver
