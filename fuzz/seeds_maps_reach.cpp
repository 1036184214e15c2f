// Seeds that reach further into the register maps by ID: every registered map with one register
// of each access kind and width and one field of each type and operation set (read, written,
// got, set, flushed and refreshed, plain and indexed, and its format asked for), and IDs the map
// does not hold (zero, all ones, a key no register has, an alias of a register) through every
// call of the group.
#include "seeds_maps_reach.h"

#include "seeds_cover.h"

namespace qvfuzz
{
namespace
{

// Calls on at most this many IDs in one input (each takes 13 operations).
constexpr size_t kIdsPerInput = 4;

std::string fileName(const std::string& versioned)
{
   return versioned.substr(0, versioned.find("_Ver"));
}

}  // namespace

bool writeMapReachSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (const RegisterMapSeeds& map : registerMapSeeds())
   {
      std::vector<uint32_t> ids = map.registers;
      ids.insert(ids.end(), map.fields.begin(), map.fields.end());
      if (!map.registers.empty())
      {
         // IDs the map does not hold: no register, all ones, a key of no register, and the
         // first register's key with the alias bit.
         const uint32_t key = map.registers[0] & 0x00FFFFFFu;
         for (uint32_t id : {0u, 0xFFFFFFFFu, 0x80FFFFFEu, 0xC0000000u | key, 0x7FFFFFFFu})
         {
            ids.push_back(id);
         }
      }
      for (size_t part = 0; part * kIdsPerInput < ids.size(); ++part)
      {
         Writer w;
         for (size_t i = part * kIdsPerInput; i < ids.size() && i < (part + 1) * kIdsPerInput; ++i)
         {
            // Values all ones and zero in turn; indexes 0, 1 and past the bound.
            everyRegisterCall(w, map.name, ids[i], i % 2 == 0 ? ~0ull : 0,
                              i % 3 == 2 ? 1ull << 24 : i % 3);
         }
         ok &= save("maps-" + fileName(map.name) + "_kinds_" + std::to_string(part), w);
      }
   }
   return ok;
}

}  // namespace qvfuzz
