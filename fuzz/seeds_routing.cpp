// The routing seeds of the corpus: two sessions routing at once (one reserving, programming or
// destroying the other's routes), routes left programmed at a close, at a reset and at a
// suspension of the device's IO (with resets racing it), counts and capacities at their edges,
// terminals of every class and starting costs at the top of their range.
#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

#include "seeds_routing.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qvfuzz::Writer;

constexpr uint32_t kRoutingNotifier = 0x80000000u;
constexpr uint16_t kAuxiliaryOffset = 0x4000;

// A terminal of the topography by its ID (the "any" class, index ID - 1).
uint8_t t(uint32_t id)
{
   return static_cast<uint8_t>(qvfuzz::kTerminalAny + qvfuzz::kTerminalClassCount * (id - 1));
}
uint8_t endpoint(uint8_t index)
{
   return static_cast<uint8_t>(qvfuzz::kTerminalEndpoint + qvfuzz::kTerminalClassCount * index);
}
uint8_t twoWay(uint8_t index)
{
   return static_cast<uint8_t>(qvfuzz::kTerminalTwoWay + qvfuzz::kTerminalClassCount * index);
}
uint8_t outOfRange(uint8_t index)
{
   return static_cast<uint8_t>(qvfuzz::kTerminalOutOfRange + qvfuzz::kTerminalClassCount * index);
}

struct Seed
{
   uint8_t terminal;
   uint8_t cost = 0;
   uint8_t inversion = 0;
};

struct Calculation
{
   std::vector<Seed> seeds;
   std::vector<uint8_t> destinations;
   uint8_t seedCount = qvfuzz::kCountGiven;
   uint8_t destinationCount = qvfuzz::kCountGiven;
   uint8_t capacity = qvfuzz::kCountGiven16;
   uint16_t given = 16;  // the capacity read after kCountGiven16
   uint8_t flags = 0;
   uint8_t owner = 1;
};

Writer& routing(Writer& w, qvfuzz::RouteCall call, uint8_t slot)
{
   return w.u8(qvfuzz::kRoute).u8(call).u8(slot);
}

Writer& calculate(Writer& w, uint8_t slot, const Calculation& c)
{
   routing(w, qvfuzz::kRouteCalculate, slot).u8(c.owner);
   w.u8(static_cast<uint8_t>(c.seeds.size()));
   for (const Seed& s : c.seeds)
   {
      w.u8(s.terminal).u8(s.cost).u8(s.inversion);
   }
   w.u8(static_cast<uint8_t>(c.destinations.size()));
   for (const uint8_t d : c.destinations)
   {
      w.u8(d);
   }
   w.u8(c.flags).u8(c.seedCount).u8(c.destinationCount).u8(c.capacity);
   if (c.capacity == qvfuzz::kCountGiven16)
   {
      w.u16(c.given);
   }
   return w.u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid);
}

Writer& calculate(Writer& w, uint8_t slot, uint32_t from, uint32_t to)
{
   Calculation c;
   c.seeds = {{t(from)}};
   c.destinations = {t(to)};
   return calculate(w, slot, c);
}

// A call that takes a route ID only: the route by its place among the IDs answered so far.
Writer& onRoute(Writer& w, qvfuzz::RouteCall call, uint8_t slot, uint8_t route)
{
   return w.u8(qvfuzz::kRoute).u8(call).u8(slot).u8(route);
}

Writer& reserve(Writer& w, uint8_t slot, uint8_t route, uint8_t capacity = qvfuzz::kCountGiven,
                uint8_t where = qvfuzz::kPlaceValid)
{
   return routing(w, qvfuzz::kRouteReserve, slot).u8(route).u8(capacity).u8(where);
}

Writer& path(Writer& w, uint8_t slot, uint8_t route, uint8_t capacity = qvfuzz::kCountGiven,
             uint8_t where = qvfuzz::kPlaceValid)
{
   return routing(w, qvfuzz::kRoutePath, slot).u8(route).u8(capacity).u8(where);
}

// Calculated, reserved and programmed: the route's place is `route`.
Writer& programmed(Writer& w, uint8_t slot, uint32_t from, uint32_t to, uint8_t route)
{
   calculate(w, slot, from, to);
   reserve(w, slot, route);
   return onRoute(w, qvfuzz::kRouteProgram, slot, route);
}

// A calculation from every terminal to every terminal.
Writer& calculateEvery(Writer& w, uint8_t slot, uint8_t capacity)
{
   routing(w, qvfuzz::kRouteCalculate, slot).u8(1).u8(5).u8(5).u8(0);
   w.u8(qvfuzz::kCountGiven).u8(qvfuzz::kCountGiven).u8(capacity);
   return w.u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid);
}

uint8_t tableIndex(uint32_t code)
{
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (calls::kCalls_qv5917[i].code == code)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

Writer& open(Writer& w, uint8_t slot)
{
   return w.u8(qvfuzz::kOpen).u8(slot).u8(0);
}

}  // namespace

namespace qvfuzz
{

bool writeRoutingSeeds(const SaveSeed& save)
{
   bool ok = true;
   // Two sessions route at once: 6 -> 21 and 35 -> 10, each reserved, programmed, read back,
   // unprogrammed, unreserved and destroyed.
   {
      Writer w;
      open(w, 1);
      programmed(w, 0, 6, 21, 0);
      programmed(w, 1, 35, 10, 1);
      path(w, 0, 0);
      path(w, 1, 1);
      for (uint8_t r = 0; r < 2; ++r)
      {
         onRoute(w, qvfuzz::kRouteUnprogram, r, r);
         onRoute(w, qvfuzz::kRouteUnreserve, r, r);
         onRoute(w, qvfuzz::kRouteDestroy, r, r);
      }
      ok &= save("route-two_sessions_program_and_release", w);
   }
   // One session names the other's route: reserve, program, unprogram, destroy and its path;
   // then a reservation of the same edges conflicts, and the conflicting ID is named too.
   {
      Writer w;
      open(w, 1);
      calculate(w, 0, 6, 21);
      reserve(w, 1, 0);
      onRoute(w, qvfuzz::kRouteProgram, 1, 0);
      path(w, 1, 0);
      reserve(w, 0, 0);
      onRoute(w, qvfuzz::kRouteProgram, 0, 0);
      onRoute(w, qvfuzz::kRouteUnprogram, 1, 0);
      onRoute(w, qvfuzz::kRouteDestroy, 1, 0);
      // The same edges reserved and programmed twice, then 35-16-10 over the reserved edge
      // into 16: its conflict names the first session's route, which the second one names.
      calculate(w, 1, 6, 21);
      reserve(w, 1, 1);
      onRoute(w, qvfuzz::kRouteProgram, 1, 1);
      Calculation over;
      over.seeds = {{t(35)}};
      over.destinations = {t(10)};
      over.flags = 1;
      calculate(w, 1, over);
      reserve(w, 1, 2, qvfuzz::kCountGivenMoreOne);
      onRoute(w, qvfuzz::kRouteProgram, 1, 3);
      onRoute(w, qvfuzz::kRouteUnreserve, 1, 3);
      onRoute(w, qvfuzz::kRouteUnprogram, 0, 0);
      onRoute(w, qvfuzz::kRouteUnprogram, 1, 1);
      ok &= save("route-other_sessions_route", w);
   }
   // Routes left programmed: by a close, by a reset below level 12 and back, and by a
   // destroy without an unprogram.
   {
      Writer w;
      open(w, 1);
      programmed(w, 1, 6, 21, 0);
      programmed(w, 0, 35, 10, 1);
      w.u8(qvfuzz::kClose).u8(1);
      onRoute(w, qvfuzz::kRouteProgram, 0, 0);
      ok &= save("route-left_programmed_at_close", w);
   }
   {
      Writer w;
      programmed(w, 0, 6, 21, 0);
      w.u8(qvfuzz::kReset).u8(0).u8(11).u8(qvfuzz::kPlaceNull);
      open(w, 0);
      w.u8(qvfuzz::kReset).u8(0).u8(15).u8(qvfuzz::kPlaceNull);
      open(w, 0);
      programmed(w, 0, 6, 21, 1);
      onRoute(w, qvfuzz::kRouteDestroy, 0, 1);
      ok &= save("route-left_programmed_at_reset_and_destroy", w);
   }
   // The device's IO suspended with a programmed route and a routing notifier, calls after it
   // (the demoted session answers -52020), a session opened after it routing again.
   {
      Writer w;
      w.u8(qvfuzz::kNotifier).u8(0).u8(1).u32(kRoutingNotifier).u32(90).u64(0x55);
      open(w, 1);
      programmed(w, 0, 6, 21, 0);
      calculate(w, 1, 35, 10);
      w.u8(qvfuzz::kSuspend).u8(0);
      onRoute(w, qvfuzz::kRouteProgram, 0, 0);
      path(w, 1, 1);
      open(w, 2);
      programmed(w, 2, 6, 21, 2);
      onRoute(w, qvfuzz::kRouteProgram, 2, 0);
      w.u8(qvfuzz::kSuspend).u8(1);
      // A session opened while the IO is suspended, a second notifier refused, both destroyed.
      w.u8(qvfuzz::kSuspend).u8(2 | 3 << 2);
      w.u8(qvfuzz::kNotifier).u8(3).u8(1).u32(kRoutingNotifier).u32(92).u64(0x77);
      w.u8(qvfuzz::kNotifier).u8(3).u8(1).u32(kRoutingNotifier).u32(93).u64(0x78);
      programmed(w, 3, 35, 10, 3);
      w.u8(qvfuzz::kNotifier).u8(3).u8(0).u32(kRoutingNotifier).u32(0).u64(0);
      w.u8(qvfuzz::kNotifier).u8(0).u8(0).u32(kRoutingNotifier).u32(0).u64(0);
      ok &= save("route-suspend_with_programmed_route", w);
   }
   // A suspension racing a reset, and routing calls racing both.
   {
      Writer w;
      open(w, 1);
      programmed(w, 1, 6, 21, 0);
      w.u8(qvfuzz::kRacingReset).u8(0).u8(15);
      w.u8(qvfuzz::kSuspend).u8(0);
      programmed(w, 1, 35, 10, 1);
      w.u8(qvfuzz::kRacingReset).u8(1).u8(12);
      w.u8(qvfuzz::kSuspend).u8(1);
      w.u8(qvfuzz::kJoin);
      open(w, 2);
      programmed(w, 2, 6, 21, 2);
      ok &= save("route-suspend_racing_resets", w);
   }
   // Capacities at their edges: 0 answers the needed count, then needed - 1 and needed.
   {
      Writer w;
      Calculation c;
      c.seeds = {{t(6)}, {t(35)}};
      c.destinations = {t(21), t(10), t(16)};
      for (const uint8_t capacity : {qvfuzz::kCountZero, qvfuzz::kCountNeededLessOne,
                                     qvfuzz::kCountNeeded, qvfuzz::kCountAllOnes,
                                     qvfuzz::kCountTopBit})
      {
         c.capacity = capacity;
         calculate(w, 0, c);
      }
      for (const uint8_t capacity :
           {qvfuzz::kCountZero, qvfuzz::kCountNeededLessOne, qvfuzz::kCountNeeded,
            qvfuzz::kCountAllOnes})
      {
         path(w, 0, 0, capacity);
      }
      open(w, 1);
      calculate(w, 1, 6, 21);
      reserve(w, 1, 3);
      reserve(w, 0, 0, qvfuzz::kCountZero);
      reserve(w, 0, 0, qvfuzz::kCountAllOnes);
      reserve(w, 0, 0, qvfuzz::kCountGiven, qvfuzz::kPlacePartlyMapped);
      path(w, 0, 0, qvfuzz::kCountNeeded, qvfuzz::kPlaceReadOnly);
      ok &= save("route-capacities_at_their_edges", w);
   }
   // Seed and destination counts at their edges, and arrays in the wrong places.
   {
      Writer w;
      const uint8_t edges[] = {qvfuzz::kCountZero,    qvfuzz::kCountGivenLessOne,
                               qvfuzz::kCountGivenMoreOne, qvfuzz::kCountCap,
                               qvfuzz::kCountCapMoreOne, qvfuzz::kCountAllOnes,
                               qvfuzz::kCountTopBit};
      for (const uint8_t edge : edges)
      {
         Calculation c;
         c.seeds = {{t(6)}};
         c.destinations = {t(21)};
         c.seedCount = edge;
         calculate(w, 0, c);
         c.seedCount = qvfuzz::kCountGiven;
         c.destinationCount = edge;
         calculate(w, 0, c);
      }
      routing(w, qvfuzz::kRouteCalculate, 0).u8(1).u8(1).u8(t(6)).u8(0).u8(0).u8(1).u8(t(21));
      w.u8(0).u8(0).u8(0).u8(0).u8(qvfuzz::kPlaceUnmapped).u8(qvfuzz::kPlacePartlyMapped);
      w.u8(qvfuzz::kPlaceReadOnly);
      ok &= save("route-counts_at_their_edges", w);
   }
   // Terminals of every class: endpoint-only ones passed through, bidirectional ones reserved
   // and then used as sources, numbers out of range; starting costs at the top of their range
   // and both inversion constraints.
   {
      Writer w;
      Calculation c;
      c.seeds = {{endpoint(3)}, {twoWay(0), 5, 1}, {outOfRange(0)}, {t(16), 6, 2}};
      c.destinations = {endpoint(7), twoWay(1), outOfRange(1), t(53)};
      calculate(w, 0, c);
      programmed(w, 0, 6, 21, 0);
      c.seeds = {{t(21)}, {t(6), 4, 1}};
      c.destinations = {t(22), t(21), t(10)};
      calculate(w, 0, c);
      c.flags = 1;
      calculate(w, 0, c);
      for (uint8_t cost = 0; cost < 7; ++cost)
      {
         Calculation top;
         top.seeds = {{t(6), cost, 0}, {t(35), cost, 1}};
         top.destinations = {t(21), t(10)};
         calculate(w, 0, top);
      }
      for (uint8_t i = 0; i < 5; ++i)
      {
         Calculation bad;
         bad.seeds = {{outOfRange(i)}};
         bad.destinations = {outOfRange(static_cast<uint8_t>(4 - i))};
         calculate(w, 0, bad);
      }
      ok &= save("route-terminal_classes_and_costs", w);
   }
   // Reset terminals in each mode, a reset-terminal route reserved and programmed by its
   // session and named by the other one, and the topography's name at its sizes.
   {
      Writer w;
      open(w, 1);
      for (uint8_t mode = 0; mode < 3; ++mode)
      {
         routing(w, qvfuzz::kRouteResetTerminal, 0).u8(t(21)).u8(mode);
         routing(w, qvfuzz::kRouteResetTerminal, 0).u8(outOfRange(mode)).u8(mode);
         routing(w, qvfuzz::kRouteCalculateReset, 0).u8(9).u8(t(21)).u8(mode);
      }
      routing(w, qvfuzz::kRouteCalculateReset, 0).u8(9).u8(t(6)).u8(0);
      reserve(w, 0, 0);
      onRoute(w, qvfuzz::kRouteProgram, 1, 0);
      onRoute(w, qvfuzz::kRouteProgram, 0, 0);
      programmed(w, 1, 6, 21, 2);
      routing(w, qvfuzz::kRouteResetTerminal, 0).u8(t(21)).u8(0);
      routing(w, qvfuzz::kRouteResetTerminal, 0).u8(t(16)).u8(1);
      for (const uint8_t size : {qvfuzz::kCountZero, qvfuzz::kCountCap, qvfuzz::kCountCapMoreOne,
                                 qvfuzz::kCountGiven})
      {
         routing(w, qvfuzz::kRouteTopographyName, 0).u8(size).u8(qvfuzz::kPlaceValid);
      }
      routing(w, qvfuzz::kRouteTopographyName, 1).u8(qvfuzz::kCountGiven).u8(qvfuzz::kPlaceReadOnly);
      ok &= save("route-reset_terminals_and_name", w);
   }
   // Routes to every PXI and GPIO trigger line (the GPIO lines after an auxiliary IO
   // configuration), programmed and left to the close; a route from a terminal to itself.
   {
      Writer w;
      const uint32_t aux[8] = {0, 1, 0xFFFFFFFFu, 2, 1, 0, 0x80000000u, 1};
      w.u8(qvfuzz::kWrite).u16(kAuxiliaryOffset).raw(aux, sizeof aux);
      w.u8(qvfuzz::kTableCall).u8(tableIndex(calls::kCode_tavik_setAuxiliaryIoConfig)).u8(0);
      w.u8(qvfuzz::kSizeExact).u8(qvfuzz::kSizeExact);
      w.u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid);
      w.u8(1).u8(qvfuzz::kPlaceValid).u16(kAuxiliaryOffset);  // the configuration's address
      calls::tavik_setAuxiliaryIoConfig_In in{};
      in.configurationSize = sizeof aux;
      w.raw(&in, sizeof in);
      uint8_t place = 0;
      for (uint32_t line = 21; line <= 34; ++line)
      {
         if (line == 30)
         {
            continue;
         }
         programmed(w, 0, 6, line, place++);
      }
      // The trigger-override muxes, whose disconnect word keeps their dedicated input.
      for (const uint32_t trigger : {39u, 40u, 43u, 63u})
      {
         programmed(w, 0, 6, trigger, place++);
      }
      Calculation self;
      self.seeds = {{t(6)}, {t(35), 0, 1}};
      self.destinations = {t(6), t(21), t(35)};
      calculate(w, 0, self);
      reserve(w, 0, place);
      onRoute(w, qvfuzz::kRouteProgram, 0, place);
      path(w, 0, place);
      ok &= save("route-trigger_lines_and_self", w);
   }
   // Every terminal a seed and a destination, again and again, until the session's bound of
   // routes answers; then a reset below level 12 and a routing notifier asked for by a
   // session opened there (it has no routing session).
   {
      Writer w;
      for (int i = 0; i < 60; ++i)
      {
         calculateEvery(w, 0, qvfuzz::kCountCap);
      }
      w.u8(qvfuzz::kReset).u8(0).u8(11).u8(qvfuzz::kPlaceNull);
      open(w, 1);
      w.u8(qvfuzz::kNotifier).u8(1).u8(1).u32(kRoutingNotifier).u32(91).u64(0x66);
      calculate(w, 1, 6, 21);
      ok &= save("route-every_terminal_to_the_bound", w);
   }
   // Route IDs at their edges on every call that takes one.
   {
      Writer w;
      calculate(w, 0, 6, 21);
      for (uint8_t edge = qvfuzz::kRouteIdEdges; edge < qvfuzz::kRouteIdEdges + 5; ++edge)
      {
         for (uint8_t call = qvfuzz::kRouteProgram; call < qvfuzz::kRouteCallCount; ++call)
         {
            onRoute(w, static_cast<qvfuzz::RouteCall>(call), 0, edge);
         }
         reserve(w, 0, edge);
         path(w, 0, edge);
      }
      ok &= save("route-ids_at_their_edges", w);
   }
   return ok;
}

}  // namespace qvfuzz
