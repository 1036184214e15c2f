// The seeds that reach further into the register maps by ID (seeds_maps_reach.cpp); each seed
// handed to `save` under the name of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeMapReachSeeds(const SaveSeed& save);

}  // namespace qvfuzz
