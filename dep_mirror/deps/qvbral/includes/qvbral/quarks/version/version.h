// Version word of the compiled-in versions (storage maps, bring-up): version 1.0.0 in phase
// 'd' with a build number.
#pragma once

#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

constexpr uint32_t nQVBRALS100_kVersionBuildMask = 0x3fff;

// (1 << 24) | build, the word of version 1.0.0d<build>. A build above 0x3fff halts.
inline uint32_t nQVBRALS100_makeVersion(uint32_t build)
{
   QVSDBG_ASSERT(build <= nQVBRALS100_kVersionBuildMask);
   return (static_cast<uint32_t>(1) << 24) | build;
}
