// Seeds that reach further into routing and the stored maps' values:
//   - a bidirectional terminal named as a destination while a reserved route leaves it;
//   - a session filled to its bound of routes, then asking for one more;
//   - routes whose second edge's write faults at the isolated side's mailbox (the first edge's
//     count goes back);
//   - the kernel layer's refusals inside a calculation, a reservation with conflicts and the
//     routing objects' creation at a reset;
//   - calibration values that are zero and negative whole numbers, reloaded from the soft copy
//     (the signed fixed point's division by the range's full-scale voltage);
//   - the manufacturing map with an invalid checksum in the flash, and with a board revision
//     above the driver's, brought up again; made old while a running sequence engine is started
//     again (which runs the stored maps' checks), and a calibration map changed in its soft copy
//     alone under the same check;
//   - a register's format asked for with room for fewer fields than it has.
#include "seeds_route_reach.h"

#include <string>
#include <utility>
#include <vector>

#include "seeds_isolated_steps.h"

namespace qvfuzz
{
namespace
{

using namespace seeds;

constexpr uint16_t kFlashDataOffset = 0x2200;
const std::string kSelfCalibration = "SelfCalibrationChannel0_Ver1.0.0d11";
const std::string kManufacturing = "Manufacturing_Ver1.0.0d4";
const std::string kFlashWindow = "flashWindow";
constexpr uint32_t kManufacturingBase = 0x8000;

// A terminal of the topography by its ID (the "any" class, index ID - 1).
uint8_t t(uint32_t id)
{
   return static_cast<uint8_t>(kTerminalAny + kTerminalClassCount * (id - 1));
}

struct Seed
{
   uint32_t terminal;
   uint8_t inversion = 0;
};

// A calculation from the seeds to the destinations (IDs), with room for 64 possibilities.
Writer& calculate(Writer& w, uint8_t slot, std::initializer_list<Seed> from,
                  std::initializer_list<uint32_t> to, uint8_t flags = 0)
{
   w.u8(kRoute).u8(kRouteCalculate).u8(slot).u8(1).u8(static_cast<uint8_t>(from.size()));
   for (const Seed& s : from)
   {
      w.u8(t(s.terminal)).u8(0).u8(s.inversion);
   }
   w.u8(static_cast<uint8_t>(to.size()));
   for (const uint32_t d : to)
   {
      w.u8(t(d));
   }
   w.u8(flags).u8(kCountGiven).u8(kCountGiven).u8(kCountGiven16).u16(64);
   return w.u8(kPlaceValid).u8(kPlaceValid).u8(kPlaceValid);
}

// Every terminal a seed (inversion constraints 0 and 1 in turn) and a destination.
Writer& calculateEvery(Writer& w, uint8_t slot)
{
   w.u8(kRoute).u8(kRouteCalculate).u8(slot).u8(1).u8(5).u8(5).u8(0);
   w.u8(kCountGiven).u8(kCountGiven).u8(kCountCap);
   return w.u8(kPlaceValid).u8(kPlaceValid).u8(kPlaceValid);
}

Writer& onRoute(Writer& w, RouteCall call, uint8_t slot, uint8_t route)
{
   return w.u8(kRoute).u8(call).u8(slot).u8(route);
}

Writer& reserveRoute(Writer& w, uint8_t slot, uint8_t route)
{
   return w.u8(kRoute).u8(kRouteReserve).u8(slot).u8(route).u8(kCountGiven).u8(kPlaceValid);
}

Writer& resetTerminalRoute(Writer& w, uint8_t slot, uint32_t terminal, uint8_t mode)
{
   return w.u8(kRoute).u8(kRouteCalculateReset).u8(slot).u8(1).u8(t(terminal)).u8(mode);
}

uint8_t pointIndex(const char* point)
{
   for (uint32_t i = 0; i < kFaultPointCount; ++i)
   {
      if (std::string(kFaultPoints[i]) == point)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

// The n-th call of the point (counted from here) refused.
Writer& refuseNth(Writer& w, const char* point, uint16_t n)
{
   return w.u8(kFaults).u8(kFaultNth).u8(pointIndex(point)).u16(static_cast<uint16_t>(n - 1)).u8(0);
}

Writer& clearRefusals(Writer& w)
{
   return w.u8(kFaults).u8(kFaultClear);
}

Writer& resetTo(Writer& w, uint8_t target)
{
   w.u8(kReset).u8(0).u8(target).u8(kPlaceNull);
   return open(w, 0);
}

// A 16-byte fixed-point value: the fraction word, then the whole word.
std::vector<uint8_t> fixedPoint(uint64_t fraction, uint64_t whole)
{
   std::vector<uint8_t> bytes(16);
   for (int i = 0; i < 8; ++i)
   {
      bytes[i] = static_cast<uint8_t>(fraction >> (8 * i));
      bytes[8 + i] = static_cast<uint8_t>(whole >> (8 * i));
   }
   return bytes;
}

// Bytes written into the flash window at the offset and flushed to the flash.
Writer& writeFlash(Writer& w, uint32_t offset, const std::vector<uint8_t>& bytes)
{
   w.u8(kWrite)
       .u16(kNameOffset)
       .raw(kFlashWindow.data(), static_cast<uint8_t>(kFlashWindow.size()));
   w.u8(kWrite).u16(kFlashDataOffset).raw(bytes.data(), static_cast<uint8_t>(bytes.size()));
   calls::deviceWindow_write_In write{};
   write.nameSize = kFlashWindow.size();
   write.offset = offset;
   write.byteCount = bytes.size();
   table(w, calls::kCode_deviceWindow_write, 0, write, {kNameOffset, kFlashDataOffset});
   calls::deviceWindow_flush_In flush{};
   flush.nameSize = kFlashWindow.size();
   flush.offset = offset;
   flush.byteCount = bytes.size();
   flush.force = 1;
   return table(w, calls::kCode_deviceWindow_flush, 0, flush, {kNameOffset});
}

}  // namespace

bool writeRouteReachSeeds(const SaveSeed& save)
{
   bool ok = true;
   // 21 -> 10 reserved: 21 drives a reserved edge, so as a destination it is passed over (alone:
   // nothing is marked; beside 22: only 22 is).
   {
      Writer w;
      calculate(w, 0, {{21}}, {10});
      reserveRoute(w, 0, 0);
      calculate(w, 0, {{6}}, {21});
      calculate(w, 0, {{6}}, {21, 22});
      calculate(w, 0, {{6}, {35, 1}}, {22, 21, 10});
      ok &= save("routereach-two_way_destination_driven", w);
   }
   // The session's bound of routes reached exactly: every terminal to every terminal until a
   // calculation no longer fits, then calculations of 8, 4, 2 and 1 routes (each added only
   // when it fits), then a reset terminal's route, which has no room left.
   {
      Writer w;
      for (int i = 0; i < 40; ++i)
      {
         calculateEvery(w, 0);
      }
      for (int i = 0; i < 13; ++i)
      {
         calculate(w, 0, {{6}, {6, 1}}, {16, 17, 18, 19});
      }
      calculate(w, 0, {{6}}, {16, 17, 18, 19});
      calculate(w, 0, {{6}}, {16, 17});
      calculate(w, 0, {{6}}, {16});
      resetTerminalRoute(w, 0, 21, 0);
      ok &= save("routereach-session_route_bound_exact", w);
   }
   // Routes of two edges whose second write faults at the isolated side's mailbox (the trigger
   // muxes at words 0x90 and 0x99): the first edge's count goes back down, and the route is
   // programmed again once the mailbox answers.
   {
      Writer w;
      uint8_t place = 0;
      for (const auto& [to, word] : {std::pair<uint32_t, uint16_t>{21, 0x90}, {10, 0x99}})
      {
         calculate(w, 0, {{6}}, {to});
         reserveRoute(w, 0, place);
         knob(w, kKnobMailboxFault, word);
         onRoute(w, kRouteProgram, 0, place);
         knob(w, kKnobClear);
         onRoute(w, kRouteProgram, 0, place);
         onRoute(w, kRouteUnprogram, 0, place);
         ++place;
      }
      ok &= save("routereach-program_second_edge_faults", w);
   }
   // The kernel layer refuses one allocation inside a calculation (the n-th: the scratch heap's
   // blocks, the possibilities, the route database's records and their segments), and inside
   // one over every terminal while its route array is filled.
   for (const uint16_t n : {4, 5, 9, 12})
   {
      Writer w;
      refuseNth(w, "malloc", n);
      calculate(w, 0, {{6}, {35, 1}}, {21, 10, 16});
      clearRefusals(w);
      ok &= save("routereach-calculate_refused_malloc_" + std::to_string(n), w);
   }
   {
      Writer w;
      refuseNth(w, "malloc", 10);
      calculateEvery(w, 0);
      clearRefusals(w);
      ok &= save("routereach-calculate_every_refused_malloc_10", w);
   }
   // A reservation that conflicts (35 -> 10 over the edge into 16 that 6 -> 16 -> 21 holds) while
   // the conflicts' lists are refused their memory.
   for (uint16_t n = 1; n <= 2; ++n)
   {
      Writer w;
      calculate(w, 0, {{6}}, {21});
      reserveRoute(w, 0, 0);
      calculate(w, 0, {{35}}, {10}, 1);
      refuseNth(w, "malloc", n);
      reserveRoute(w, 0, 1);
      clearRefusals(w);
      ok &= save("routereach-conflicts_refused_malloc_" + std::to_string(n), w);
   }
   // The routing objects made again by a reset from below their level, the lock of the routing
   // resources (the 74th lock the bring-up from 11 makes) or of their manager (the 75th) refused.
   for (uint16_t n = 74; n <= 75; ++n)
   {
      Writer w;
      resetTo(w, 11);
      refuseNth(w, "createMutex", n);
      w.u8(kReset).u8(0).u8(15).u8(kPlaceNull);
      clearRefusals(w);
      open(w, 0);
      calculate(w, 0, {{6}}, {21});
      ok &= save("routereach-routing_objects_refused_lock_" + std::to_string(n), w);
   }
   // Calibration values of the ground-voltage rows, which are divided by the range's volts:
   // zero, and negative whole numbers (their fraction word 0), reloaded from the soft copy.
   {
      Writer w;
      reserve(w, 0);
      mapName(w, kSelfCalibration);
      setField(w, kSelfCalibration, 0x14C, fixedPoint(0, 0));
      setField(w, kSelfCalibration, 0x17C, fixedPoint(0, 0));
      reload(w, 0);
      setField(w, kSelfCalibration, 0x14C, fixedPoint(0, ~0ull));
      reload(w, 0);
      setField(w, kSelfCalibration, 0x14C, fixedPoint(0, ~0ull - 3));
      setField(w, kSelfCalibration, 0x17C, fixedPoint(~0ull << 62, ~0ull));
      reload(w, 0);
      ok &= save("routereach-calibration_zero_and_negative_whole", w);
   }
   // The manufacturing map's serial number changed in the flash behind its checksum: the
   // non-isolated download refuses the board, then a restart reads no serial number.
   {
      Writer w;
      writeFlash(w, kManufacturingBase + 0xC, {0x12, 0x34, 0x56, 0x78});
      resetTo(w, 3);
      resetTo(w, 15);
      knob(w, kKnobRestart);
      open(w, 0);
      ok &= save("routereach-manufacturing_checksum_invalid", w);
   }
   // The oldest compatible board revision above the driver's, flushed with its checksum: the
   // download refuses the board (one below it is what the invalid checksum above reads).
   {
      Writer w;
      mapName(w, kManufacturing);
      setField(w, kManufacturing, 0x11, {0xFF});
      flushMap(w, kManufacturing);
      resetTo(w, 3);
      resetTo(w, 15);
      ok &= save("routereach-board_revision_too_high", w);
   }
   // The stored maps' checks that a second start of a running sequence engine runs: the
   // manufacturing map made old and flushed with its checksum, so its version is refused.
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobCommandFifo, 1024);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      mapName(w, kManufacturing);
      setField(w, kManufacturing, 0x4, {0, 0, 0, 1});
      setField(w, kManufacturing, 0x8, {0, 0, 0, 1});
      flushMap(w, kManufacturing);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      iso(w, "brenic", "resetSequenceEngine", 0, {known(0)});
      ok &= save("routereach-stored_map_checks_old_version", w);
   }
   // ... and a calibration map's value changed in its soft copy alone: the calibration maps'
   // checksums no longer match.
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobCommandFifo, 1024);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      mapName(w, kSelfCalibration);
      setField(w, kSelfCalibration, 0x14C, fixedPoint(0, 1));
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      iso(w, "brenic", "resetSequenceEngine", 0, {known(0)});
      ok &= save("routereach-stored_map_checks_calibration_checksum", w);
   }
   // A register's format asked for with room for fewer fields than it has (the self-test window
   // limits: two fields), then with room for exactly them.
   {
      const std::string map = "QuelvarIsoFpgaRegMap_Ver4.6.0f106";
      Writer w;
      w.u8(kWrite).u16(kNameOffset).raw(map.data(), static_cast<uint8_t>(map.size()));
      for (const uint32_t room : {1u, 2u})
      {
         calls::arm_getRegisterFormat_In in{};
         in.nameSize = map.size();
         in.registerId = 0x80B95753u;
         in.fieldCount = room;
         table(w, calls::kCode_arm_getRegisterFormat, 0, in,
               {kNameOffset, kRecordOffset, kDataOffset});
      }
      ok &= save("routereach-register_format_short_room", w);
   }
   return ok;
}

}  // namespace qvfuzz
