// The routing seeds (seeds_routing.cpp): two sessions routing at once, routes left programmed
// at a close, a reset and a suspension of the device's IO, counts, capacities, terminals and
// route IDs at their edges; each seed handed to `save` under the name of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeRoutingSeeds(const SaveSeed& save);

}  // namespace qvfuzz
