// The seeds that reach further into routing, the calibration values' fixed point and the
// manufacturing map's checks (seeds_route_reach.cpp); each seed handed to `save` under the name
// of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeRouteReachSeeds(const SaveSeed& save);

}  // namespace qvfuzz
