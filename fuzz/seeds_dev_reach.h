// The seeds over the device core, its interrupt dispatch and the waiter tables
// (seeds_dev_reach.cpp); each seed handed to `save` under the name of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeDevReachSeeds(const SaveSeed& save);

}  // namespace qvfuzz
