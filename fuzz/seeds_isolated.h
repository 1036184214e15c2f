// The seeds over the isolated side (seeds_isolated.cpp): the subroutine calls, the sequence
// engine, the measure units, the hardware errors, the event latches and trigger overrides, the
// calibration reload and the serial number, and the custom resets with built packages and
// errors-to-disable lists; each seed handed to `save` under the name of what it reaches.
#pragma once

#include <functional>
#include <string>

#include "input_format.h"

namespace qvfuzz
{

using SaveSeed = std::function<bool(const std::string& name, const Writer& input)>;

bool writeIsolatedSeeds(const SaveSeed& save);

}  // namespace qvfuzz
