// The routing calls as a client makes them: terminals drawn from the board's topography (ones
// a route may pass, endpoint-only ones, bidirectional ones, numbers out of range), route IDs
// that earlier calls of the input answered, counts and capacities at their edges, blocks placed
// anywhere; the device's IO suspended and resumed between calls; and the check that no route
// stays programmed on the board once no session is open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <board/niso_fpga.h>
#include <board/trigger_routing.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver_codegen/QuelvarTopography.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/statusCodes.h>
#include <qvark/topography/Route.h>
#include <qvsim/sync.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

const qvark::TopographyInfo& topography()
{
   return QuelvarTopography::kTopographyInfo;
}

// Where the routing arrays sit in the client's region when they are placed validly.
constexpr uint64_t kSeedsOffset = 0x9000;
constexpr uint64_t kTerminalsOffset = 0xA000;
constexpr uint64_t kRecordsOffset = 0xB000;
constexpr uint32_t kMostGiven = 4;  // seeds or destinations an input names itself
constexpr size_t kMostRouteIds = 64;

// The isolated word addresses of the trigger muxes that routes program and release (the
// board's numbering). The GPIO lines' muxes (0x9A-0x9D) and the lines themselves are left out:
// their terminals are kept on release, so they stay as the last route left them.
struct MuxRun
{
   uint32_t first;
   uint32_t count;
};
constexpr MuxRun kMuxRuns[] = {{0x90, 10},  {0x10A0, 5}, {0x1180, 5},
                               {0x1186, 1}, {0x1188, 5}, {0x118F, 1}};

// A terminal of the class (RoutingTerminal) at the index, or a number out of range.
uint32_t terminal(uint8_t pick)
{
   const qvark::TopographyInfo& info = topography();
   const uint32_t cls = pick % kTerminalClassCount;
   const uint32_t index = pick / kTerminalClassCount;
   if (cls == kTerminalOutOfRange)
   {
      const uint32_t numbers[] = {0, info.numTerminals + 1, 0x100, 0x80000000u, 0xFFFFFFFFu};
      return numbers[index % (sizeof numbers / sizeof numbers[0])];
   }
   uint32_t members[128];
   uint32_t count = 0;
   for (uint32_t i = 0; i < info.numTerminals && count < 128; ++i)
   {
      const uint32_t kind = info.terminalDefs[i].kind;
      const bool wanted = cls == kTerminalAny         ? true
                          : cls == kTerminalEndpoint   ? (kind & qvark::kTerminalEndpointOnly) != 0
                                                       : (kind & qvark::kTerminalBidirectional) != 0;
      if (wanted)
      {
         members[count++] = info.terminalDefs[i].id;
      }
   }
   return count == 0 ? 0 : members[index % count];
}

std::string hex(uint32_t value)
{
   char text[16];
   std::snprintf(text, sizeof text, "%X", value);
   return text;
}

uint32_t startingCost(uint8_t kind)
{
   const uint32_t costs[] = {0, 1, 100, 0x7FFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFEu, 0xFFFFFFFFu};
   return costs[kind % (sizeof costs / sizeof costs[0])];
}

}  // namespace

bool writesRegistersDirectly(const char* group)
{
   for (const char* g : {"arm", "deviceWindow", "brenic"})
   {
      if (std::strcmp(group, g) == 0)
      {
         return true;
      }
   }
   return false;
}

uint32_t Board::routeCount(Reader& in, uint32_t given, uint32_t cap)
{
   switch (in.u8() % kCountEdgeCount)
   {
      case kCountGiven:
         return given;
      case kCountGivenLessOne:
         return given - 1;
      case kCountGivenMoreOne:
         return given + 1;
      case kCountZero:
         return 0;
      case kCountNeeded:
         return needed_;
      case kCountNeededLessOne:
         return needed_ - 1;
      case kCountCap:
         return cap;
      case kCountCapMoreOne:
         return cap + 1;
      case kCountAllOnes:
         return 0xFFFFFFFFu;
      case kCountTopBit:
         return 0x80000000u;
      default:
         return in.u16();
   }
}

uint32_t Board::routeId(uint8_t pick) const
{
   if (pick < kRouteIdEdges)
   {
      return routeIds_.empty() ? 0 : routeIds_[pick % routeIds_.size()];
   }
   const uint32_t highest =
       routeIds_.empty() ? 0 : *std::max_element(routeIds_.begin(), routeIds_.end());
   const uint32_t edges[] = {0, 1, highest + 1, 0x80000000u, 0xFFFFFFFFu};
   return edges[(pick - kRouteIdEdges) % (sizeof edges / sizeof edges[0])];
}

void Board::rememberRouteId(uint32_t id)
{
   if (id == 0)
   {
      return;
   }
   if (std::getenv("QVFUZZ_TRACE") != nullptr)
   {
      std::fprintf(stderr, "qvfuzz: route ID %u answered (place %zu)\n", id,
                   std::min(routeIds_.size(), kMostRouteIds - 1));
   }
   if (routeIds_.size() == kMostRouteIds)
   {
      routeIds_.erase(routeIds_.begin());
   }
   routeIds_.push_back(id);
}

// One routing call on a slot's session; its output, read back, feeds the route IDs and the
// count the next call may ask for.
int32_t Board::routingCall(qvsim::SessionId session, uint32_t code, const void* block,
                           uint32_t inSize, uint32_t outSize, void* out)
{
   std::vector<uint8_t> input(static_cast<const uint8_t*>(block),
                              static_cast<const uint8_t*>(block) + inSize);
   Deadline guard("a routing call", 120);
   const int32_t result =
       call(session, code, kPlaceValid, kPlaceValid, kPlaceValid, input, inSize, outSize);
   loader_->userSpace().read(region_ + kOutputOffset, out, outSize);
   return result;
}

void Board::routeOperation(Reader& in)
{
   const uint8_t which = in.u8() % kRouteCallCount;
   const qvsim::SessionId session = sessionIn(in.u8());
   qvsim::UserSpace& space = loader_->userSpace();
   switch (which)
   {
      case kRouteCalculate:
      {
         calls::routing_calculateRoute_In c{};
         c.owner = in.u8();
         // A few seeds and destinations of the input, or every terminal of the topography.
         const qvark::TopographyInfo& info = topography();
         std::vector<qvark::RouteCalculationSeedBase> seed;
         const uint32_t seeds = in.u8() % (kMostGiven + 2);
         for (uint32_t i = 0; i < (seeds > kMostGiven ? info.numTerminals : seeds); ++i)
         {
            qvark::RouteCalculationSeedBase s{};
            if (seeds > kMostGiven)
            {
               s.terminalId = info.terminalDefs[i].id;
               s.inversionConstraint = static_cast<uint8_t>(i & 1);
            }
            else
            {
               s.terminalId = terminal(in.u8());
               s.startingCost = startingCost(in.u8());
               s.inversionConstraint = in.u8();
            }
            seed.push_back(s);
         }
         std::vector<uint32_t> destination;
         const uint32_t destinations = in.u8() % (kMostGiven + 2);
         for (uint32_t i = 0; i < (destinations > kMostGiven ? info.numTerminals : destinations);
              ++i)
         {
            destination.push_back(destinations > kMostGiven ? info.terminalDefs[i].id
                                                            : terminal(in.u8()));
         }
         c.flags = in.u8();
         const uint64_t seedBytes = seed.size() * sizeof(qvark::RouteCalculationSeedBase);
         const uint64_t destinationBytes = destination.size() * sizeof(uint32_t);
         c.seedCount = routeCount(in, static_cast<uint32_t>(seed.size()),
                                  qvark::kMaxRouteCalculationSeeds);
         c.terminalListCount = routeCount(in, static_cast<uint32_t>(destination.size()),
                                          qvark::kMaxRouteCalculationDestinations);
         c.possibilityCount = routeCount(in, 1, qvark::kMaxRouteCalculationDestinations);
         c.seedsAddress = place(in.u8(), kSeedsOffset, seedBytes);
         c.terminalListAddress = place(in.u8(), kTerminalsOffset, destinationBytes);
         c.possibilitiesAddress = place(in.u8(), kRecordsOffset, qvark::kRoutePossibilitySize);
         write(c.seedsAddress, seed.data(), seedBytes);
         write(c.terminalListAddress, destination.data(), destinationBytes);
         calls::routing_calculateRoute_Out out{};
         if (routingCall(session, calls::kCode_routing_calculateRoute, &c, sizeof c, sizeof out,
                         &out) != 0)
         {
            return;
         }
         if (out.status == 0)
         {
            // The routes the client now owns: their IDs from the records it got back.
            for (uint32_t i = 0; i < out.possibilityCount && i < kMostRouteIds; ++i)
            {
               qvark::RoutePossibilityBase record{};
               if (space.read(c.possibilitiesAddress + i * sizeof record, &record, sizeof record))
               {
                  rememberRouteId(record.routeId);
               }
            }
         }
         needed_ = out.possibilityCount;
         break;
      }
      case kRouteCalculateReset:
      {
         calls::routing_calculateResetTerminal_In c{};
         c.owner = in.u8();
         c.terminal = terminal(in.u8());
         c.mode = in.u8() % 3;
         calls::routing_calculateResetTerminal_Out out{};
         if (routingCall(session, calls::kCode_routing_calculateResetTerminal, &c, sizeof c,
                         sizeof out, &out) == 0 &&
             out.status == 0)
         {
            rememberRouteId(out.route);
         }
         break;
      }
      case kRouteReserve:
      {
         calls::routing_reserveRoute_In c{};
         c.route = routeId(in.u8());
         c.conflictCount = routeCount(in, 1, kMostRouteIds);
         c.conflictsAddress = place(in.u8(), kRecordsOffset, 16);
         calls::routing_reserveRoute_Out out{};
         if (routingCall(session, calls::kCode_routing_reserveRoute, &c, sizeof c, sizeof out,
                         &out) != 0)
         {
            return;
         }
         if (out.status != 0 && out.status != qvark::kStatusRouteConflict)
         {
            return;
         }
         // The conflicting routes are other routes the client may name (another session's).
         for (uint32_t i = 0; i < out.conflictCount && i < c.conflictCount && i < kMostRouteIds;
              ++i)
         {
            qvark::RouteConflict record{};
            if (space.read(c.conflictsAddress + i * sizeof record, &record, sizeof record))
            {
               rememberRouteId(record.routeId);
            }
         }
         needed_ = out.conflictCount;
         break;
      }
      case kRoutePath:
      {
         calls::routing_getRouteTerminalPath_In c{};
         c.route = routeId(in.u8());
         c.terminalCount = routeCount(in, 8, topography().numTerminals);
         c.terminalsAddress = place(in.u8(), kRecordsOffset, 4);
         calls::routing_getRouteTerminalPath_Out out{};
         if (routingCall(session, calls::kCode_routing_getRouteTerminalPath, &c, sizeof c,
                         sizeof out, &out) == 0)
         {
            needed_ = out.terminalCount;
         }
         break;
      }
      case kRouteResetTerminal:
      {
         calls::routing_resetTerminal_In c{};
         c.terminal = terminal(in.u8());
         c.mode = in.u8() % 3;
         calls::routing_resetTerminal_Out out{};
         routingCall(session, calls::kCode_routing_resetTerminal, &c, sizeof c, sizeof out, &out);
         break;
      }
      case kRouteTopographyName:
      {
         calls::routing_getTopographyName_In c{};
         c.bufferSize = routeCount(in, 32, 18);
         c.bufferAddress = place(in.u8(), kRecordsOffset, 1);
         calls::routing_getTopographyName_Out out{};
         routingCall(session, calls::kCode_routing_getTopographyName, &c, sizeof c, sizeof out,
                     &out);
         break;
      }
      default:
      {
         // program, unreserve, unprogram, destroy: a route ID and nothing else.
         const uint32_t codes[] = {calls::kCode_routing_programRoute,
                                   calls::kCode_routing_unreserveRoute,
                                   calls::kCode_routing_unprogramRoute,
                                   calls::kCode_routing_destroyRoute};
         calls::routing_programRoute_In c{};
         c.route = routeId(in.u8());
         calls::routing_programRoute_Out out{};
         routingCall(session, codes[which - kRouteProgram], &c, sizeof c, sizeof out, &out);
         break;
      }
   }
}

// The device's IO suspended and resumed between two steps: the routing resources are withdrawn
// from every session (their routes released) and handed to the sessions opened afterwards.
void Board::suspendOperation(Reader& in)
{
   const uint8_t mode = in.u8();
   const uint8_t slot = static_cast<uint8_t>((mode >> 2) % kSessionSlots);
   for (uint8_t i = 0; i < 1 + (mode & 1) && device_ != 0; ++i)
   {
      Deadline guard("a suspend and resume", 120);
      if ((mode & 2) != 0)
      {
         // The slot's session closes before the suspension: a close waits for the session's
         // calls in flight, and a call that meets the suspended gate ends only at the resume.
         close(slot);
      }
      loader_->suspend(device_);
      if ((mode & 2) == 0)
      {
         loader_->resume(device_);
         continue;
      }
      // A client opens while the IO is suspended: the open waits at the gate until the resume.
      qvsim::SessionId opened = 0;
      std::thread opener([this, &opened] { loader_->open(device_, &opened); });
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end &&
             !qvsim::waitForThreadBlocked(opener.get_id(), 10))
      {
      }
      loader_->resume(device_);
      opener.join();
      sessions_[slot] = opened;
   }
}

// The PXI trigger lines the board drives now (their configurations' direction bits).
std::vector<bool> Board::drivenLines() const
{
   namespace trig = qvsim::board::trig;
   std::vector<bool> driven;
   for (unsigned line = 0; line < trig::kPxiLines; ++line)
   {
      driven.push_back((board_->nonIsolatedFpga().value(trig::kPxiConfig0 + 4 * line) &
                        trig::kDirection) != 0);
   }
   return driven;
}

// What the board holds of the routes after the bring-up (and after an input that wrote registers
// directly, see Board::restore): enabled mux inputs, driven lines.
void Board::takeRoutingBaseline()
{
   board_->nonIsolatedFpga().triggers().clearWrites();
   const qvsim::board::TriggerRouting& triggers = board_->nonIsolatedFpga().triggers();
   muxBaseline_.clear();
   for (const MuxRun& run : kMuxRuns)
   {
      for (uint32_t address = run.first; address < run.first + run.count; ++address)
      {
         muxBaseline_[address] = triggers.enabledInputs(address);
      }
   }
   linesBaseline_ = drivenLines();
}

// Once no session is open no route may stay programmed: no mux input enabled beyond what the
// bring-up enabled (or, after an input that wrote registers directly, what the board held once
// that input was restored), input 0 aside, which the disconnect word keeps; no PXI trigger line
// driven that the baseline left alone. Only after an input whose calls could not write the
// trigger registers directly (register maps, windows, sequencer programs).
void Board::checkNoRouteProgrammed(const char* when)
{
   // Nothing reads the board's log of trigger writes here: emptied, it does not grow over a run.
   board_->nonIsolatedFpga().triggers().clearWrites();
   if (wroteRegistersDirectly_)
   {
      return;
   }
   const qvsim::board::TriggerRouting& triggers = board_->nonIsolatedFpga().triggers();
   for (const auto& [address, baseline] : muxBaseline_)
   {
      for (const unsigned input : triggers.enabledInputs(address))
      {
         if (input != 0 && std::find(baseline.begin(), baseline.end(), input) == baseline.end())
         {
            finding("trigger mux 0x" + hex(address) + " still has input " +
                    std::to_string(input) + " enabled " + when);
         }
      }
   }
   const std::vector<bool> driven = drivenLines();
   for (size_t line = 0; line < driven.size(); ++line)
   {
      if (driven[line] && !linesBaseline_[line])
      {
         finding("PXI trigger line " + std::to_string(line) + " still driven " + when);
      }
   }
}

}  // namespace qvfuzz
