// A routing client over the whole road: each routing call with its exact blocks through the
// stand-in kernel layer, its user buffers placed in the client's user space, and what came back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/topography/Route.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

namespace routing_test
{

namespace calls = qv5917_driver::calls;

// One starting terminal of a calculation. The defaults let a test write {{6}} for a seed at
// terminal 6 with no starting cost and no inversion.
struct Seed
{
   uint32_t terminal;
   uint32_t cost = 0;
   uint8_t inverted = 0;
};

// The count is kept as answered even when the call fails: with two possibilities and room for one,
// status is -52019, count is 2 and the vector stays empty.
struct Calculation
{
   int32_t status = 0;
   uint32_t result = 0;
   uint32_t count = 0;
   std::vector<qvark::RoutePossibilityBase> possibilities;  // those written (count, or none)
};

// Conflicts arrive together with a failing status (-89137), so a non-zero status does not mean the
// list is empty.
struct Reservation
{
   int32_t status = 0;
   uint32_t count = 0;
   std::vector<qvark::RouteConflict> conflicts;
};

struct Path
{
   int32_t status = 0;
   uint32_t length = 0;
   std::vector<uint32_t> terminals;
};

// Borrows the loader and a session that its user opens and closes; the client does neither. Placed
// buffers are not given back by any method here, so each call leaves its blocks in the session's
// space.
class RoutingClient
{
public:
   RoutingClient(qvsim::Loader& loader_, qvsim::SessionId session_)
       : loader(loader_), session(session_)
   {
   }

   // The block types fix the sizes handed to the kernel layer, so In and Out must be the pair that
   // belongs to the code; nothing here checks that.
   template <class In, class Out>
   Out call(uint32_t code, const In& in)
   {
      // Zeroed first, so a field the call leaves unwritten reads as 0 rather than as stack
      // garbage.
      Out out{};
      loader.call(session, code, &in, sizeof in, &out, sizeof out);
      return out;
   }

   Calculation calculate(uint64_t owner, const std::vector<Seed>& seeds,
                         const std::vector<uint32_t>& destinations, uint32_t capacity,
                         uint32_t flags = 0)
   {
      std::vector<qvark::RouteCalculationSeedBase> raw(seeds.size());
      for (size_t i = 0; i < seeds.size(); ++i)
      {
         // The three trailing bytes are set to zero explicitly, so the block copied to user space
         // holds no undefined padding.
         raw[i] = {seeds[i].terminal, seeds[i].cost, seeds[i].inverted, {0, 0, 0}};
      }
      calls::routing_calculateRoute_In in{};
      in.owner = owner;
      in.seedsAddress = place(raw.data(), raw.size() * sizeof raw[0]);
      in.seedCount = static_cast<uint32_t>(seeds.size());
      in.terminalListAddress = place(destinations.data(), destinations.size() * 4);
      in.terminalListCount = static_cast<uint32_t>(destinations.size());
      in.flags = flags;
      // The buffer has exactly the promised room, and capacity 0 still gets an address, which lets
      // tests ask for the needed count alone.
      in.possibilitiesAddress = zeroes(capacity * sizeof(qvark::RoutePossibilityBase));
      in.possibilityCount = capacity;
      const auto out =
          call<calls::routing_calculateRoute_In, calls::routing_calculateRoute_Out>(
              calls::kCode_routing_calculateRoute, in);
      Calculation c{out.status, out.result, out.possibilityCount, {}};
      // A count from a failed call may exceed the buffer, so sizing and reading by it is limited
      // to status 0.
      if (out.status == 0)
      {
         c.possibilities.resize(out.possibilityCount);
         read(in.possibilitiesAddress, c.possibilities.data(),
              c.possibilities.size() * sizeof(qvark::RoutePossibilityBase));
      }
      return c;
   }

   // The one route of a calculation of a single seed and destination (0 when none).
   uint32_t route(uint64_t owner, uint32_t from, uint32_t to)
   {
      // Room for four, yet a count other than 1 gives 0, just as a failed status does.
      const Calculation c = calculate(owner, {{from}}, {to}, 4);
      return c.status == 0 && c.count == 1 ? c.possibilities[0].routeId : 0;
   }

   Reservation reserve(uint32_t route, uint32_t capacity)
   {
      calls::routing_reserveRoute_In in{};
      in.route = route;
      in.conflictsAddress = zeroes(capacity * sizeof(qvark::RouteConflict));
      in.conflictCount = capacity;
      const auto out = call<calls::routing_reserveRoute_In, calls::routing_reserveRoute_Out>(
          calls::kCode_routing_reserveRoute, in);
      Reservation r{out.status, out.conflictCount, {}};
      // Guarded by capacity instead of by status, because a refused reservation is the case whose
      // conflicts matter. With capacity 2 and one conflict, one entry is read; a count above
      // capacity would read none.
      r.conflicts.resize(out.conflictCount <= capacity ? out.conflictCount : 0);
      read(in.conflictsAddress, r.conflicts.data(), r.conflicts.size() * sizeof(qvark::RouteConflict));
      return r;
   }

   // A route must be reserved before it is programmed, and programming it twice is refused with
   // -52005. Destroying a programmed route unprograms it first.
   int32_t program(uint32_t route) { return routeCall<calls::routing_programRoute_In>(calls::kCode_routing_programRoute, route); }
   int32_t unprogram(uint32_t route) { return routeCall<calls::routing_unprogramRoute_In>(calls::kCode_routing_unprogramRoute, route); }
   int32_t unreserve(uint32_t route) { return routeCall<calls::routing_unreserveRoute_In>(calls::kCode_routing_unreserveRoute, route); }
   int32_t destroy(uint32_t route) { return routeCall<calls::routing_destroyRoute_In>(calls::kCode_routing_destroyRoute, route); }

   Path path(uint32_t route, uint32_t capacity = 8)
   {
      calls::routing_getRouteTerminalPath_In in{};
      in.route = route;
      in.terminalsAddress = zeroes(capacity * 4);
      in.terminalCount = capacity;
      const auto out =
          call<calls::routing_getRouteTerminalPath_In, calls::routing_getRouteTerminalPath_Out>(
              calls::kCode_routing_getRouteTerminalPath, in);
      Path p{out.status, out.terminalCount, {}};
      // A path of 3 terminals with capacity 2 fails with length 3 and no terminals read.
      if (out.status == 0)
      {
         p.terminals.resize(out.terminalCount);
         read(in.terminalsAddress, p.terminals.data(), p.terminals.size() * 4);
      }
      return p;
   }

   // The status and the bytes of the name buffer.
   std::pair<int32_t, std::string> topographyName(uint32_t size)
   {
      calls::routing_getTopographyName_In in{};
      in.bufferAddress = zeroes(size);
      in.bufferSize = size;
      const auto out =
          call<calls::routing_getTopographyName_In, calls::routing_getTopographyName_Out>(
              calls::kCode_routing_getTopographyName, in);
      // The whole buffer is returned whatever the status, so the string keeps its trailing zero
      // bytes: size 32 gives 17 letters and 15 zeros.
      std::string bytes(size, '\0');
      read(in.bufferAddress, bytes.data(), size);
      return {out.status, bytes};
   }

   int32_t resetTerminal(uint32_t terminal, uint32_t mode)
   {
      calls::routing_resetTerminal_In in{terminal, mode, 0};
      return call<calls::routing_resetTerminal_In, calls::routing_resetTerminal_Out>(
                 calls::kCode_routing_resetTerminal, in)
          .status;
   }

   calls::routing_calculateResetTerminal_Out calculateReset(uint64_t owner, uint32_t terminal,
                                                            uint32_t mode)
   {
      calls::routing_calculateResetTerminal_In in{};
      in.owner = owner;
      in.terminal = terminal;
      in.mode = mode;
      return call<calls::routing_calculateResetTerminal_In,
                  calls::routing_calculateResetTerminal_Out>(
          calls::kCode_routing_calculateResetTerminal, in);
   }

private:
   // For calls whose in block has a route field and whose out block is a single 32-bit status.
   template <class In>
   int32_t routeCall(uint32_t code, uint32_t route)
   {
      In in{};
      in.route = route;
      int32_t out[1] = {0};
      loader.call(session, code, &in, sizeof in, out, sizeof out);
      return out[0];
   }
   qvsim::UserSpace& space() { return *loader.sessionSpace(session); }
   uint64_t place(const void* data, size_t size)
   {
      // An empty vector may have a null data pointer, so an empty input is placed as this one byte
      // and still has an address to pass; the count in the block stays 0.
      static const uint8_t none = 0;
      return space().place(size == 0 ? &none : data, size == 0 ? 1 : size);
   }
   uint64_t zeroes(size_t size)
   {
      const std::vector<uint8_t> bytes(size == 0 ? 1 : size, 0);
      return space().place(bytes.data(), bytes.size());
   }
   // Skips empty reads, where the target may be an empty vector's null pointer.
   void read(uint64_t address, void* to, size_t size)
   {
      if (size != 0)
      {
         space().read(address, to, size);
      }
   }

   // Held by reference, so the loader must outlive the client.
   qvsim::Loader& loader;
   qvsim::SessionId session;
};

}  // namespace routing_test
