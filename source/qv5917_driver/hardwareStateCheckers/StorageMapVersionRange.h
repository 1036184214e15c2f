// Whether a storage map's stored version range [oldest, version] is one the driver accepts:
// well formed and overlapping the accepted range [lowest, highest]. Version words compare as
// unsigned 32-bit numbers.
#pragma once

#include <stdint.h>

namespace qv5917_driver
{

inline bool isStorageMapVersionAccepted(uint32_t oldest, uint32_t version, uint32_t lowest,
                                        uint32_t highest)
{
   return lowest <= highest && oldest <= version && oldest <= highest && lowest <= version;
}

}  // namespace qv5917_driver
