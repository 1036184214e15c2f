// The seeds over the register maps by ID and the versioned name lookups (seeds_cover.cpp);
// each seed handed to `save` under the name of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeCoverSeeds(const SaveSeed& save);

}  // namespace qvfuzz
