// One register truth for the board model: the generated register maps (the .regmap
// descriptions under dep_mirror/deps/*/regmaps, generated into classes over
// arm::RegisterMapEngine) against the simulated board's own register tables.
//
// The board stays an independent transcription; this check catches drift. A generated map is
// placed where the driver places it (a Space), and every register record of the map must be
// claimed by a board register:
//  - at the same offset with the same width, or as a narrower part of a board register that
//    another record of the same map describes whole (a byte written into a word that the map
//    also reads whole, a 16-bit read-only word under a 32-bit write side);
//  - with the same reset value, for records whose soft copy the map writes (rw, w) on board
//    registers that store writes: a flush writes the soft copy whole, so it must start as the
//    hardware does. The side a write reaches is compared (the write side of a write-only board
//    register). A strapped board register (its value is the board's configuration,
//    RegisterDefinition::strapped) and a read-only one are not compared, nor are records that the
//    map only reads (their soft copy is filled from the hardware before use);
//  - with the bits that the map clears after every write (its keep mask) as strobes on the
//    board, when the board register is written through.
// Records outside the window of a windowed map are passed over (the map never accesses them).
//
// Adding a map to the check is one row of the table in register_truth_test.cpp:
//    place<nsp::tMyMap>("MyMap", bar0(nsp::tMyMap::kWindowBarOffset)),     // in BAR 0
//    place<nsp::tIsoMap>("IsoMap", inFile("mailbox", [](Board& b) { return ...; })),
//    placeMember<nsp::tMap>("Map.Member", &nsp::tMap::Member, bar0(...)),  // a member map
// and the test refuses a description under dep_mirror/deps/*/regmaps that has no row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <arm/RegisterMapEngine.h>
#include <board/board.h>

namespace register_truth
{

using qvsim::board::Board;
using qvsim::board::RegisterFile;

// Where an address of a map (the address of its record, from the start of its accessor's
// window) lies on the board.
struct Location
{
   const RegisterFile* file = nullptr;  // null: no register file holds it
   uint64_t offset = 0;                 // in the file
   std::string text;                    // for messages ("BAR 0 0x50034")
};

struct Space
{
   std::function<Location(Board&, uint64_t address)> locate;
};

// BAR 0, the map's window at a fixed offset (kWindowBarOffset of the generated class).
Space bar0(uint64_t windowOffset);
// BAR 0, the map's window at an offset that the board's registers give when the check runs.
Space bar0(std::function<uint64_t(Board&)> windowOffset);
// A register file that a front-end accessor reaches (the port engine's target, a mailbox, a
// power-monitor engine), the map's addresses taken from `base` in it.
Space inFile(std::string name, std::function<const RegisterFile*(Board&)> file, uint64_t base = 0);

// Accessors that refuse every access: the check reads only the map's tables and records.
drevantsharedsource::MemorySpaceAccessorInterface& refusingMemory();
drevantsharedsource::FrontEndAccessorInterface& refusingFrontEnd();

// One generated map in its space.
struct PlacedMap
{
   std::string name;
   std::shared_ptr<arm::RegisterMapEngine> owner;  // keeps `map` alive
   const arm::RegisterMapEngine* map = nullptr;
   Space space;
};

// Windowed maps (timing and board families) take base, window start and window size as the
// driver gives them (a map with register groups also a clean status); the others take only
// the accessor.
template <typename tMap>
std::shared_ptr<tMap> build(uint32_t base = 0, uint32_t windowStart = 0,
                            uint32_t windowSize = 0xFFFFFFFFu)
{
   using Memory = drevantsharedsource::MemorySpaceAccessorInterface;
   using FrontEnd = drevantsharedsource::FrontEndAccessorInterface;
   if constexpr (std::is_constructible_v<tMap, Memory*, uint32_t, uint32_t, uint32_t>)
   {
      return std::make_shared<tMap>(&refusingMemory(), base, windowStart, windowSize);
   }
   else if constexpr (std::is_constructible_v<tMap, FrontEnd*, uint32_t, uint32_t, uint32_t>)
   {
      return std::make_shared<tMap>(&refusingFrontEnd(), base, windowStart, windowSize);
   }
   else if constexpr (std::is_constructible_v<tMap, FrontEnd*, nQVBRALS100::tStatus&, uint32_t,
                                              uint32_t, uint32_t>)
   {
      // A map whose register groups are placed on a clean status.
      nQVBRALS100::tStatus status;
      return std::make_shared<tMap>(&refusingFrontEnd(), status, base, windowStart, windowSize);
   }
   else if constexpr (std::is_constructible_v<tMap, Memory*>)
   {
      return std::make_shared<tMap>(&refusingMemory());
   }
   else
   {
      return std::make_shared<tMap>(&refusingFrontEnd());
   }
}

template <typename tMap>
PlacedMap place(std::string name, Space space, uint32_t base = 0, uint32_t windowStart = 0,
                uint32_t windowSize = 0xFFFFFFFFu)
{
   std::shared_ptr<tMap> map = build<tMap>(base, windowStart, windowSize);
   const arm::RegisterMapEngine* engine = map.get();
   return {std::move(name), std::move(map), engine, std::move(space)};
}

// A member map held by value in its owner (the owner's constructor places it).
template <typename tMap, typename tMember>
PlacedMap placeMember(std::string name, tMember tMap::*member, Space space)
{
   std::shared_ptr<tMap> owner = build<tMap>();
   const arm::RegisterMapEngine* engine = &((*owner).*member);
   return {std::move(name), std::move(owner), engine, std::move(space)};
}

// Every disagreement between the map and the board, one line each; empty when they agree.
std::vector<std::string> disagreements(Board& board, const PlacedMap& placed);

// The files named by the descriptions under <root>/dep_mirror/deps/*/regmaps: each one
// "dep_mirror/deps/<library>/includes/<header>", as a generated map's description names it.
std::vector<std::string> describedMapFiles(const std::string& root);

}  // namespace register_truth
