// The seeds in which the kernel layer refuses what the driver asks of it (seeds_faults.cpp):
// opens, resets to each level, device restarts, user copies and two sessions with one failing
// under a rule of the stand-in's fault points, and the seeds already written to the directory
// that create things (streams, waits, resets with images, storage maps, windows, routes,
// subroutines, notifiers) again with a rule armed at their start.
#pragma once

#include <string>

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeFaultSeeds(const std::string& directory, const SaveSeed& save);

}  // namespace qvfuzz
