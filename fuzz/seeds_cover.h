// The seeds over the register maps by ID and the versioned name lookups (seeds_cover.cpp);
// each seed handed to `save` under the name of what it reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeCoverSeeds(const SaveSeed& save);

// A registered register map's name with its version, and one register ID of each access kind
// and width and one field ID of each type and operation set, from its description file.
struct RegisterMapSeeds
{
   std::string name;
   std::vector<uint32_t> registers;
   std::vector<uint32_t> fields;
};
std::vector<RegisterMapSeeds> registerMapSeeds();

// Every by-ID call of the register-map group on one ID, the name written first, and the
// register format asked for.
void everyRegisterCall(Writer& w, const std::string& name, uint32_t id, uint64_t value,
                       uint64_t index);

}  // namespace qvfuzz
