// Seeds that reach further into the register maps by ID: every registered map with one register
// of each access kind and width and one field of each type and operation set (read, written,
// got, set, flushed and refreshed, plain and indexed, and its format asked for), and IDs the map
// does not hold (zero, all ones, a key no register has, an alias of a register) through every
// call of the group; and reservations that conflict at a bidirectional terminal.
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

// Routing: every terminal to one bidirectional terminal, or that terminal to every terminal,
// with room for 64 routes.
Writer& toOrFromTwoWay(Writer& w, uint8_t twoWay, bool toIt)
{
   w.u8(kRoute).u8(kRouteCalculate).u8(0).u8(1);
   const uint8_t terminal = static_cast<uint8_t>(kTerminalTwoWay + kTerminalClassCount * twoWay);
   if (toIt)
   {
      w.u8(5).u8(1).u8(terminal);  // every terminal as a seed; one destination
   }
   else
   {
      w.u8(1).u8(terminal).u8(0).u8(0).u8(5);  // one seed; every terminal as a destination
   }
   w.u8(0).u8(kCountGiven).u8(kCountGiven).u8(kCountGiven16).u16(64);
   return w.u8(kPlaceValid).u8(kPlaceValid).u8(kPlaceValid);
}

Writer& reserveRoute(Writer& w, uint8_t route)
{
   return w.u8(kRoute).u8(kRouteReserve).u8(0).u8(route).u8(kCountGiven).u8(kPlaceValid);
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
   // Reservations that conflict at a bidirectional terminal: a route to it (place 0) and
   // routes from it (places 1 on) calculated; the route to it reserved, then routes from it
   // (the terminal is in use as a destination); or routes from it reserved, then the route to
   // it (its outgoing edges are reserved).
   for (uint8_t twoWay = 0; twoWay < 2; ++twoWay)
   {
      for (bool toFirst : {true, false})
      {
         Writer w;
         toOrFromTwoWay(w, twoWay, true);
         toOrFromTwoWay(w, twoWay, false);
         if (toFirst)
         {
            reserveRoute(w, 0);
         }
         for (uint8_t route = 1; route < 6; ++route)
         {
            reserveRoute(w, route);
         }
         if (!toFirst)
         {
            reserveRoute(w, 0);
         }
         ok &= save("route-conflict_at_two_way_" + std::to_string(twoWay) +
                        (toFirst ? "_to_then_from" : "_from_then_to"),
                    w);
      }
   }
   return ok;
}

}  // namespace qvfuzz
