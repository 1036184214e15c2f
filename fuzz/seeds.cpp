// Writes the seed corpus of the fuzzer: every call of both call interfaces once, with its
// exact block sizes, valid blocks and a zero input block; a few sequences that go deeper (a
// register read by map name, resets down and up, a cooling session, a notifier); and seeds
// aimed at what a hostile client reaches: streams on every channel over buffers of every shape
// with two sessions, waits that a reset, a cancel or a close ends, racing resets, resets with
// user FPGA images, and every window and storage map at its edges; and the isolated side's
// seeds (seeds_isolated.cpp), the routing seeds (seeds_routing.cpp), the streams' lists and the
// device core beyond one add and one start (seeds_dma_reach.cpp), routing's refusals and bounds,
// the calibration values' fixed point and the manufacturing map's checks (seeds_route_reach.cpp)
// and the kernel layer's refusals (seeds_faults.cpp).
//
//   qv_fuzz_seeds <directory> [reproducer directory]
//
// The seeds that reach a fault not yet mended go to the reproducer directory instead (when
// named), so that the corpus the test command replays stays green while they wait for the fix.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

#include "input_format.h"
#include "seeds_calls.h"
#include "seeds_cover.h"
#include "seeds_dev_reach.h"
#include "seeds_dma_reach.h"
#include "seeds_faults.h"
#include "seeds_isolated.h"
#include "seeds_maps_reach.h"
#include "seeds_route_reach.h"
#include "seeds_routing.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qvfuzz::Writer;
using qvfuzz::blockCall;
using qvfuzz::indexOf;

constexpr uint16_t kNameOffset = 0x2000;
constexpr uint32_t kFinite = 0;
constexpr uint32_t kRing = 1;
// Buffers of the DMA seeds: 16 pages.
constexpr uint16_t kBufferPages = 15;  // 1 + 15
constexpr uint64_t kBufferBytes = 16 * 4096;

// Seeds that reach a fault not yet mended (none now: the stream-circuit seeds, whose raw write
// of all ones starts a circuit the driver does not know of, pass since the last close stops
// it).
const std::vector<std::string> kOpenFaults = {};
std::string gReproducers;

bool save(const std::string& directory, const std::string& name, const Writer& input)
{
   std::string path = directory + "/" + name;
   for (const std::string& open : kOpenFaults)
   {
      if (name == open)
      {
         if (gReproducers.empty())
         {
            return true;
         }
         path = gReproducers + "/" + name;
      }
   }
   FILE* file = std::fopen(path.c_str(), "wb");
   if (file == nullptr)
   {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
   }
   std::fwrite(input.bytes.data(), 1, input.bytes.size(), file);
   std::fclose(file);
   return true;
}

// A table call on session slot 0 with exact sizes and valid blocks.
Writer& exactCall(Writer& w, uint8_t index, uint8_t slot = 0)
{
   return w.u8(qvfuzz::kTableCall)
       .u8(index)
       .u8(slot)
       .u8(qvfuzz::kSizeExact)
       .u8(qvfuzz::kSizeExact)
       .u8(qvfuzz::kPlaceValid)
       .u8(qvfuzz::kPlaceValid)
       .u8(qvfuzz::kPlaceValid)
       .u8(0);  // no pointer patch
}

// A reset of slot 0's session to level, and a fresh session in slot 0 (the old one is stale).
Writer reset(Writer w, uint8_t level)
{
   return w.u8(qvfuzz::kReset).u8(0).u8(level).u8(qvfuzz::kPlaceNull).u8(qvfuzz::kOpen).u8(0).u8(0);
}

Writer& buffer(Writer& w, uint8_t slot, uint8_t shape, bool high = false)
{
   return w.u8(qvfuzz::kBuffer).u8(slot).u8(shape).u16(kBufferPages).u8(high ? 1 : 0);
}

Writer& reserve(Writer& w, uint8_t slot, uint64_t resources = 1)
{
   calls::dravk_reserveResources_In in{};
   in.resources = resources;
   return blockCall(w, calls::kCode_dravk_reserveResources, slot, in);
}

// An add of buffer `buffer` (all of it) on the channel, in the channel's direction.
Writer& add(Writer& w, uint8_t slot, uint32_t channel, uint32_t kind, uint8_t buffer,
            uint64_t bytes = kBufferBytes)
{
   const uint8_t where = static_cast<uint8_t>(qvfuzz::kPlaceBuffer + buffer);
   if (channel == 1)
   {
      calls::wexelTools_addTransferToDevice_In in{};
      in.dmaChannel = channel;
      in.transferKind = kind;
      in.byteCount = bytes;
      in.argument4 = 1;
      return blockCall(w, calls::kCode_wexelTools_addTransferToDevice, slot, in, {{where, 0}});
   }
   calls::wexelTools_addTransferFromDevice_In in{};
   in.dmaChannel = channel;
   in.transferKind = kind;
   in.byteCount = bytes;
   return blockCall(w, calls::kCode_wexelTools_addTransferFromDevice, slot, in, {{where, 0}});
}

using qvfuzz::channelCalls::cancel;
using qvfuzz::channelCalls::clear;
using qvfuzz::channelCalls::count;
using qvfuzz::channelCalls::start;
using qvfuzz::channelCalls::stop;

Writer& wait(Writer& w, uint8_t slot, uint8_t channel, uint32_t bytes, uint8_t timeoutKind = 0)
{
   return w.u8(qvfuzz::kWait).u8(slot).u8(channel).u8(timeoutKind).u64(0).u32(bytes);
}

// The calls that take a name, in the harness's order.
std::vector<const calls::CallDescription*> namedCalls()
{
   std::vector<const calls::CallDescription*> out;
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      const calls::CallDescription& c = calls::kCalls_qv5917[i];
      for (uint32_t m = 0; m < c.inputCount; ++m)
      {
         if (std::strcmp(c.input[m].name, "nameAddress") == 0)
         {
            out.push_back(&c);
            break;
         }
      }
   }
   return out;
}

// The name form that asks for a version, and a version newer than every map's: the storage maps
// and register maps answer a name without a version with "version required".
constexpr uint8_t kVersioned = 5;
constexpr char kNewerVersion[] = "99.0.0f0";

// A named call: the name by index and form, every offset and count at one edge, every other
// number at zero or the given value, every data address into buffer 0.
Writer& namedCall(Writer& w, uint8_t call, uint8_t name, uint8_t form, uint8_t edgeOffset,
                  uint8_t edgeCount, uint16_t fieldId = 0, uint32_t given = 0)
{
   const calls::CallDescription& c = *namedCalls()[call];
   w.u8(qvfuzz::kNamedCall).u8(call).u8(0).u8(name).u8(form);
   if (form == kVersioned)
   {
      w.raw(kNewerVersion, sizeof kNewerVersion - 1);
   }
   for (uint32_t i = 0; i < c.inputCount; ++i)
   {
      const calls::CallMember& m = c.input[i];
      const std::string n = m.name;
      if (n == "nameAddress" || n == "nameSize" || n == "status")
      {
         continue;
      }
      if (m.size == 8 && n.find("Address") != std::string::npos)
      {
         w.u8(qvfuzz::kPlaceBuffer).u16(0);
      }
      else if (n == "fieldId")
      {
         w.u16(fieldId);
      }
      else if (n == "offset" || n == "firstElement")
      {
         w.u8(edgeOffset);
      }
      else if (n == "byteCount" || n == "elementCount")
      {
         w.u8(edgeCount);
      }
      else if (n == "elementSize")
      {
         w.u8(qvfuzz::kEdgeSize);
      }
      else
      {
         w.u8(qvfuzz::kEdgeGiven).u32(given);
      }
   }
   return w;
}

uint8_t namedIndex(const char* group, const char* name)
{
   const auto named = namedCalls();
   for (size_t i = 0; i < named.size(); ++i)
   {
      if (std::strcmp(named[i]->group, group) == 0 && std::strcmp(named[i]->name, name) == 0)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

}  // namespace

int main(int argc, char** argv)
{
   if (argc != 2 && argc != 3)
   {
      std::fprintf(stderr, "usage: %s <directory> [reproducer directory]\n", argv[0]);
      return 2;
   }
   const std::string directory = argv[1];
   gReproducers = argc == 3 ? argv[2] : std::string();
   bool ok = true;
   const uint32_t total = calls::kCallCount_qv5917 + calls::kCallCount_pxiCooling;
   for (uint32_t i = 0; i < total; ++i)
   {
      const bool cooling = i >= calls::kCallCount_qv5917;
      const calls::CallDescription& call =
          cooling ? calls::kCalls_pxiCooling[i - calls::kCallCount_qv5917]
                  : calls::kCalls_qv5917[i];
      Writer w;
      if (cooling)
      {
         w.u8(qvfuzz::kOpen).u8(1).u8(1);  // a cooling session in slot 1
      }
      exactCall(w, static_cast<uint8_t>(i), cooling ? 1 : 0).u8(0);  // empty payload
      ok &= save(directory, std::string("call-") + call.group + "_" + call.name, w);
   }

   // A register read by map name: the name written into the region, the call pointed at it.
   {
      const std::string name = "WEXEL_Ver23.3.0f121";
      calls::arm_read_In in{};
      in.nameSize = name.size();
      in.registerId = 0xC0000000u;
      Writer w;
      w.u8(qvfuzz::kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
      blockCall(w, calls::kCode_arm_read, 0, in, {{qvfuzz::kPlaceValid, kNameOffset}});
      ok &= save(directory, "sequence-arm_read_by_name", w);
   }
   ok &= save(directory, "sequence-reset_down_and_up", reset(reset(Writer(), 2), 15));
   {
      Writer w = reset(Writer(), 9);
      exactCall(w, indexOf(calls::kCode_qv5917_getSetupLevel)).u8(0);
      ok &= save(directory, "sequence-reset_to_9_then_calls", reset(w, 15));
   }
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(2).u8(0).u8(qvfuzz::kReset).u8(2).u8(15).u8(qvfuzz::kPlaceNull);
      exactCall(w, indexOf(calls::kCode_qv5917_getSetupLevel)).u8(0);  // a stale session
      w.u8(qvfuzz::kClose).u8(2);
      ok &= save(directory, "sequence-stale_session", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kNotifier).u8(0).u8(1).u32(1).u32(7).u64(0x1234);
      w.u8(qvfuzz::kNotifier).u8(0).u8(0).u32(1).u32(0).u64(0);
      ok &= save(directory, "sequence-notifier", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kRawCall).u32(0x12345678u).u8(0).u16(16).u16(16);
      w.u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(0);
      ok &= save(directory, "sequence-unknown_code", w);
   }

   // Streams: every channel, finite and ring, over buffers of every shape; added, started,
   // counted, stopped and cleared, or left to the session's close.
   const char* shapeNames[] = {"read_write", "read_only", "no_access", "partly_mapped",
                               "spanning_hole"};
   for (uint32_t channel = 0; channel < 3; ++channel)
   {
      for (uint32_t kind : {kFinite, kRing})
      {
         for (uint8_t shape = 0; shape < qvfuzz::kShapeCount; ++shape)
         {
            Writer w;
            buffer(w, 0, shape, shape == qvfuzz::kShapeSpanningHole);
            add(w, 0, channel, kind, 0);
            start(w, 0, channel);
            count(w, 0, channel);
            if (shape != qvfuzz::kShapeReadWrite)
            {
               stop(w, 0, channel);
               clear(w, 0, channel);
            }
            ok &= save(directory,
                       "dma-channel" + std::to_string(channel) + (kind == kRing ? "_ring_" : "_finite_") +
                           shapeNames[shape],
                       w);
         }
      }
      // The buffer becomes read-only, no-access or unmapped while the stream runs.
      for (uint8_t change = 0; change < 3; ++change)
      {
         Writer w;
         buffer(w, 0, qvfuzz::kShapeReadWrite);
         add(w, 0, channel, kRing, 0);
         start(w, 0, channel);
         w.u8(qvfuzz::kBufferChange).u8(0).u8(change);
         count(w, 0, channel);
         ok &= save(directory,
                    "dma-channel" + std::to_string(channel) + "_changed_after_add_" +
                        std::to_string(change),
                    w);
      }
   }
   // Two buffers on one channel, one list of each kind, and a byte count past the buffer.
   {
      Writer w;
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      buffer(w, 1, qvfuzz::kShapeReadWrite);
      add(w, 0, 0, kFinite, 0);
      add(w, 0, 0, kRing, 1);
      add(w, 0, 2, kFinite, 1, kBufferBytes + 1);
      start(w, 0, 0);
      wait(w, 0, 0, 4096, 2);
      stop(w, 0, 0);
      start(w, 0, 0);
      ok &= save(directory, "dma-two_lists_restarted", w);
   }
   // Two sessions on one channel: one adds, the other starts, stops and clears.
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      add(w, 1, 2, kFinite, 0);
      start(w, 0, 2);
      stop(w, 0, 2);
      clear(w, 1, 2);
      ok &= save(directory, "dma-two_sessions_one_channel", w);
   }
   // One session fills a channel, the other starts it, the first closes while it runs.
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      add(w, 1, 0, kRing, 0);
      start(w, 0, 0);
      w.u8(qvfuzz::kClose).u8(1);
      count(w, 0, 0);
      ok &= save(directory, "dma-owner_closes_under_running_stream", w);
   }
   // Waits with endless time-outs, ended by a cancel, by a reset from another session and by
   // the session's close; and a wait that its stream's bytes end.
   {
      Writer w;
      reserve(w, 0);
      wait(w, 0, 0, 4096);
      cancel(w, 0, 0);
      ok &= save(directory, "wait-endless_cancelled", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      reserve(w, 0);
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      add(w, 0, 0, kRing, 0);
      start(w, 0, 0);
      wait(w, 0, 0, 0xFFFFFF00u);
      w.u8(qvfuzz::kReset).u8(1).u8(15).u8(qvfuzz::kPlaceNull);
      ok &= save(directory, "wait-endless_ended_by_reset", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      reserve(w, 0);
      wait(w, 0, 0, 4096);
      w.u8(qvfuzz::kReset).u8(1).u8(15).u8(qvfuzz::kPlaceNull);
      ok &= save(directory, "wait-endless_no_stream_ended_by_reset", w);
   }
   {
      Writer w;
      reserve(w, 0);
      wait(w, 0, 0, 4096);
      w.u8(qvfuzz::kClose).u8(0);
      ok &= save(directory, "wait-endless_ended_by_close", w);
   }
   {
      Writer w;
      reserve(w, 0);
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      add(w, 0, 0, kFinite, 0);
      start(w, 0, 0);
      wait(w, 0, 0, 8192);
      ok &= save(directory, "wait-woken_by_its_stream", w);
   }
   // Resets that race: a reset while another session calls, two resets at once, a reset
   // racing a close.
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      w.u8(qvfuzz::kRacingReset).u8(0).u8(15);
      exactCall(w, indexOf(calls::kCode_qv5917_getSetupLevel), 1).u8(0);
      w.u8(qvfuzz::kRacingReset).u8(1).u8(10);
      w.u8(qvfuzz::kJoin);
      ok &= save(directory, "race-two_resets", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kRacingReset).u8(0).u8(12);
      w.u8(qvfuzz::kClose).u8(0);
      ok &= save(directory, "race-reset_and_close", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(1).u8(0);
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      add(w, 1, 0, kRing, 0);
      w.u8(qvfuzz::kRacingReset).u8(0).u8(15);
      start(w, 1, 0);
      clear(w, 1, 0);
      ok &= save(directory, "race-reset_and_stream", w);
   }
   // Resets with user images: valid ones to each level that downloads, and every near-valid
   // form of each; a user subroutine package and errors to disable.
   for (uint8_t level : {4, 7, 15})
   {
      Writer w;
      w.u8(qvfuzz::kCustomReset).u8(0).u8(level).u8(qvfuzz::kImageValid).u8(qvfuzz::kImageValid).u8(0);
      ok &= save(directory, "image-valid_to_" + std::to_string(level), w);
   }
   for (uint8_t form = qvfuzz::kImageBadChecksum; form < qvfuzz::kImageFormCount; ++form)
   {
      for (uint8_t target = 0; target < 2; ++target)
      {
         Writer w;
         w.u8(qvfuzz::kCustomReset).u8(0).u8(15);
         const uint8_t embedded = qvfuzz::kImageEmbedded;
         w.u8(target == 0 ? form : embedded);
         w.u8(target == 1 ? form : embedded).u8(0);
         ok &= save(directory,
                    "image-form" + std::to_string(form) + "_target" + std::to_string(target), w);
      }
   }
   {
      Writer w;
      w.u8(qvfuzz::kCustomReset).u8(0).u8(15).u8(0).u8(0).u8(1 | 2 | 4).u8(8).u8(2).u8(3);
      ok &= save(directory, "image-subroutines_and_errors", w);
   }
   // Every window and storage map at its edges: each call of the two groups with offset and
   // count at the edges that matter (the start, the end, past the end, overflowing).
   const auto named = namedCalls();
   const std::pair<uint8_t, uint8_t> edges[] = {
       {qvfuzz::kEdgeZero, qvfuzz::kEdgeSize},     {qvfuzz::kEdgeSize, qvfuzz::kEdgeZero},
       {qvfuzz::kEdgeSizeLessOne, qvfuzz::kEdgeOne}, {qvfuzz::kEdgeSize, qvfuzz::kEdgeOne},
       {qvfuzz::kEdgeOne, qvfuzz::kEdgeAllOnes},   {qvfuzz::kEdgeHalf, qvfuzz::kEdgeSizeMoreOne},
   };
   for (uint8_t call = 0; call < named.size(); ++call)
   {
      const std::string group = named[call]->group;
      if (group == "arm")
      {
         continue;
      }
      const uint8_t nameCount = group == "deviceWindow" ? 6 : 21;  // and the unknown name
      for (uint8_t name = 0; name < nameCount; ++name)
      {
         Writer w;
         buffer(w, 0, qvfuzz::kShapeReadWrite);
         for (const auto& [offset, count] : edges)
         {
            namedCall(w, call, name, group == "deviceWindow" ? 0 : kVersioned, offset, count, 4);
         }
         ok &= save(directory,
                    "named-" + group + "_" + named[call]->name + "_" + std::to_string(name), w);
      }
   }
   // Every storage map's first fields read and written, one element and all of them, then
   // the map flushed to the flash and read back.
   for (uint8_t map = 0; map < 20; ++map)
   {
      Writer w;
      buffer(w, 0, qvfuzz::kShapeReadWrite);
      for (uint16_t field : {0x0, 0x4, 0x8, 0xC, 0x14, 0x24, 0x34})
      {
         namedCall(w, namedIndex("storageMap", "getRaw"), map, kVersioned, qvfuzz::kEdgeZero,
                   qvfuzz::kEdgeSize, field);
         namedCall(w, namedIndex("storageMap", "setRaw"), map, kVersioned, qvfuzz::kEdgeZero,
                   qvfuzz::kEdgeOne, field);
      }
      namedCall(w, namedIndex("storageMap", "flush"), map, kVersioned, 0, 0);
      namedCall(w, namedIndex("storageMap", "isChecksumValid"), map, kVersioned, 0, 0);
      namedCall(w, namedIndex("storageMap", "refresh"), map, kVersioned, 0, 0);
      ok &= save(directory, "named-storageMap_fields_" + std::to_string(map), w);
   }
   // Every storage map's charge-balance offsets (field 0x34, in the calibration maps) written
   // with all-ones bytes (negative, out of range) and flushed, then a reset down to 9 and back
   // to 15: over that flash the board stops at level 10 by design, and the harness puts the
   // bring-up's flash back before its own reset to 15.
   {
      constexpr uint16_t kDataOffset = 0x4000;
      const std::vector<uint8_t> ones(128, 0xFF);
      Writer w;
      w.u8(qvfuzz::kWrite).u16(kDataOffset).raw(ones.data(), 128);
      w.u8(qvfuzz::kWrite).u16(kDataOffset + 128).raw(ones.data(), 128);
      for (uint8_t map = 0; map < 20; ++map)
      {
         w.u8(qvfuzz::kNamedCall).u8(namedIndex("storageMap", "setRaw")).u8(0).u8(map);
         w.u8(kVersioned).raw(kNewerVersion, sizeof kNewerVersion - 1);
         w.u16(0x34);                                     // fieldId
         w.u8(qvfuzz::kEdgeZero).u8(qvfuzz::kEdgeSize);   // firstElement, elementCount
         w.u8(qvfuzz::kPlaceValid).u16(kDataOffset);      // dataAddress
         w.u8(qvfuzz::kEdgeSize);                         // elementSize
         namedCall(w, namedIndex("storageMap", "flush"), map, kVersioned, 0, 0, 0, 1);
      }
      w = reset(reset(w, 9), 15);
      ok &= save(directory, "named-storageMap_out_of_range_then_reset", w);
   }
   // Names in every form, and register maps by name.
   {
      Writer w;
      for (uint8_t form = 0; form <= kVersioned; ++form)
      {
         namedCall(w, namedIndex("storageMap", "refresh"), 1, form, 0, 0);
         namedCall(w, namedIndex("deviceWindow", "getSizeInBytes"), 0, form, 0, 0);
      }
      ok &= save(directory, "named-name_forms", w);
   }
   for (uint8_t map = 0; map < 24; ++map)
   {
      Writer w;
      namedCall(w, namedIndex("arm", "read"), map, kVersioned, 0, 0, 0, 0x80000000u);
      namedCall(w, namedIndex("arm", "flushRegMap"), map, kVersioned, 0, 0);
      namedCall(w, namedIndex("arm", "getRegisterFormat"), map, kVersioned, 0, 0, 0, 0x80000000u);
      ok &= save(directory, "named-arm_map_" + std::to_string(map), w);
   }
   ok &= qvfuzz::writeIsolatedSeeds([&](const std::string& name, const Writer& w)
                                    { return save(directory, name, w); });
   ok &= qvfuzz::writeRoutingSeeds([&](const std::string& name, const Writer& w)
                                   { return save(directory, name, w); });
   ok &= qvfuzz::writeCoverSeeds([&](const std::string& name, const Writer& w)
                                 { return save(directory, name, w); });
   ok &= qvfuzz::writeMapReachSeeds([&](const std::string& name, const Writer& w)
                                    { return save(directory, name, w); });
   ok &= qvfuzz::writeDmaReachSeeds([&](const std::string& name, const Writer& w)
                                    { return save(directory, name, w); });
   ok &= qvfuzz::writeRouteReachSeeds([&](const std::string& name, const Writer& w)
                                      { return save(directory, name, w); });
   ok &= qvfuzz::writeDevReachSeeds([&](const std::string& name, const Writer& w)
                                    { return save(directory, name, w); });
   // Last: its armed variants read the seeds written above.
   ok &= qvfuzz::writeFaultSeeds(directory, [&](const std::string& name, const Writer& w)
                                 { return save(directory, name, w); });
   return ok ? 0 : 1;
}
