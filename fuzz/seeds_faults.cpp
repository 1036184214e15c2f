// The seeds of the kernel layer's refusals: each arms a rule of the stand-in's fault points
// (kFaults) before the steps that make the driver create something, so that the corpus reaches
// the driver's answers to a refused allocation, lock, DPC, thread, mapping, registration or
// user copy.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "seeds_faults.h"
#include "seeds_isolated_steps.h"

namespace qvfuzz
{
namespace
{

using namespace seeds;

constexpr uint32_t kDmaFinite = 0;
constexpr uint32_t kDmaRing = 1;
constexpr uint16_t kDmaBufferPages = 16;
constexpr uint64_t kDmaBufferBytes = kDmaBufferPages * 4096ull;

uint8_t pointIndex(const char* point)
{
   for (uint32_t i = 0; i < kFaultPointCount; ++i)
   {
      if (std::strcmp(kFaultPoints[i], point) == 0)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

// A rule: the n-th call of the point (and count - 1 after it) fails, or every call after the
// first n (kFaultAfter).
struct Rule
{
   const char* point;
   FaultRule kind;
   uint16_t n;
   uint8_t count = 1;
};

Writer& arm(Writer& w, const Rule& rule)
{
   w.u8(kFaults).u8(rule.kind).u8(pointIndex(rule.point));
   if (rule.kind == kFaultNth)
   {
      return w.u16(static_cast<uint16_t>(rule.n - 1)).u8(static_cast<uint8_t>(rule.count - 1));
   }
   return w.u16(rule.n);
}

Writer& clearRules(Writer& w)
{
   return w.u8(kFaults).u8(kFaultClear);
}

std::string ruleName(const Rule& rule)
{
   std::string point = rule.point == kFaultPoints[0] ? std::string("any") : rule.point;
   return point + (rule.kind == kFaultNth ? "_nth" : "_after") + std::to_string(rule.n);
}

Writer& level(Writer& w, uint8_t slot)
{
   const calls::qv5917_getSetupLevel_In in{};
   return table(w, calls::kCode_qv5917_getSetupLevel, slot, in);
}

Writer& resetTo(Writer& w, uint8_t slot, uint8_t target)
{
   w.u8(kReset).u8(slot).u8(target).u8(kPlaceNull);
   return open(w, slot);
}

// A transfer over all of the input's buffer 0 on the channel, in the channel's direction
// (channel 1 is host to device), and the calls on the channel alone.
template <typename In>
Writer& addOf(Writer& w, uint32_t code, uint32_t channel, uint32_t kind, In in)
{
   w.u8(kTableCall).u8(tableIndex(code)).u8(0);
   w.u8(kSizeExact).u8(kSizeExact).u8(kPlaceValid).u8(kPlaceValid).u8(kPlaceValid);
   w.u8(1).u8(kPlaceBuffer).u16(0);
   in.dmaChannel = channel;
   in.transferKind = kind;
   in.byteCount = kDmaBufferBytes;
   return w.raw(&in, sizeof in);
}

Writer& addTransfer(Writer& w, uint32_t channel, uint32_t kind = kDmaRing)
{
   if (channel == 1)
   {
      calls::wexelTools_addTransferToDevice_In in{};
      in.argument4 = 1;
      return addOf(w, calls::kCode_wexelTools_addTransferToDevice, channel, kind, in);
   }
   return addOf(w, calls::kCode_wexelTools_addTransferFromDevice, channel, kind,
                calls::wexelTools_addTransferFromDevice_In{});
}

template <typename In>
Writer& onChannel(Writer& w, uint32_t code, uint32_t channel)
{
   In in{};
   in.dmaChannel = channel;
   return table(w, code, 0, in);
}

void start(Writer& w, uint32_t channel)
{
   onChannel<calls::wexelTools_startDMA_In>(w, calls::kCode_wexelTools_startDMA, channel);
}

void stop(Writer& w, uint32_t channel)
{
   onChannel<calls::wexelTools_stopDMA_In>(w, calls::kCode_wexelTools_stopDMA, channel);
}

void clear(Writer& w, uint32_t channel)
{
   onChannel<calls::wexelTools_clearTransfers_In>(w, calls::kCode_wexelTools_clearTransfers,
                                                  channel);
}

void added(Writer& w, uint32_t channel)
{
   addTransfer(w, channel);
}

void running(Writer& w, uint32_t channel)
{
   addTransfer(w, channel);
   start(w, channel);
}

// The stream steps that create things, each under a rule: the first add, the add that makes
// the lists again after a clear, the start (its interrupt notifier), a wait, the clear, and the
// stop; with the rule cleared afterwards, the channel is used again.
bool writeStreamSeeds(const SaveSeed& save)
{
   struct Step
   {
      const char* name;
      void (*before)(Writer&, uint32_t);  // the steps before the rule
      void (*armed)(Writer&, uint32_t);   // the steps under it
   };
   const Step steps[] = {
       {"add", [](Writer&, uint32_t) {}, added},
       {"add_after_clear",
        [](Writer& w, uint32_t c)
        {
           addTransfer(w, c);
           clear(w, c);
        },
        [](Writer& w, uint32_t c) { addTransfer(w, c, kDmaFinite); }},
       {"start", added, start},
       {"wait", running,
        [](Writer& w, uint32_t c)
        { w.u8(kWait).u8(0).u8(static_cast<uint8_t>(c)).u8(2).u64(0).u32(4096); }},
       {"clear", added, clear},
       {"stop", running, stop},
   };
   // An ioctl's first two refusable calls copy its descriptor and input block in: the rules on
   // every point start past them.
   const char* const any = kFaultPoints[0];
   const Rule rules[] = {
       {any, kFaultNth, 3},
       {any, kFaultNth, 4},
       {any, kFaultNth, 5},
       {any, kFaultNth, 6},
       {any, kFaultNth, 8},
       {any, kFaultNth, 12},
       {"malloc", kFaultNth, 1},
       {"malloc", kFaultNth, 2},
       {"malloc", kFaultNth, 3},
       {"tPageList_createFromUser", kFaultNth, 1},
       {"tPageList_mapToKernel", kFaultNth, 1},
       {"tSGL_createForPCI", kFaultNth, 1},
       {"tSGL_map", kFaultNth, 1},
       {"createDPC", kFaultNth, 1},
       {"mapPhysicalToKernel", kFaultNth, 1},
   };
   bool ok = true;
   for (const Step& step : steps)
   {
      for (const uint32_t channel : {0u, 1u})
      {
         for (const Rule& rule : rules)
         {
            Writer w;
            w.u8(kBuffer).u8(0).u8(kShapeReadWrite).u16(kDmaBufferPages - 1).u8(0);
            step.before(w, channel);
            arm(w, rule);
            step.armed(w, channel);
            clearRules(w);
            running(w, channel);
            stop(w, channel);
            clear(w, channel);
            ok &= save("fault-dma_" + std::string(step.name) + "-channel" +
                           std::to_string(channel) + "-" + ruleName(rule),
                       w);
         }
      }
   }
   return ok;
}

// A storage map's flush and the calibration reload from it, and a notifier's creation, each
// under a rule, then again without it.
bool writeStorageAndNotifierSeeds(const SaveSeed& save)
{
   const std::string self = "SelfCalibrationChannel0_Ver1.0.0d11";
   const char* const any = kFaultPoints[0];
   bool ok = true;
   for (const uint16_t n : {3, 4, 5, 7, 10})
   {
      Writer w;
      reserve(w, 0);
      mapName(w, self);
      setField(w, self, 0x0, {1, 2, 3, 4});
      arm(w, {any, kFaultNth, n});
      flushMap(w, self);
      reload(w, 0);
      clearRules(w);
      flushMap(w, self);
      reload(w, 0);
      ok &= save("fault-storage_map_flush_and_reload-" + ruleName({any, kFaultNth, n}), w);
   }
   for (const uint16_t n : {1, 2, 3})
   {
      Writer w;
      arm(w, {any, kFaultNth, n});
      w.u8(kNotifier).u8(0).u8(1).u32(0).u32(7).u64(0x42);
      clearRules(w);
      w.u8(kNotifier).u8(0).u8(1).u32(0).u32(7).u64(0x42);
      w.u8(kNotifier).u8(0).u8(0).u32(0).u32(0).u64(0);
      ok &= save("fault-notifier-" + ruleName({any, kFaultNth, n}), w);
   }
   return ok;
}

// The seeds written before, armed at their start: the n-th creating call fails for n spread
// over what the seed makes, or every call after the first n.
bool writeArmedVariants(const std::string& directory, const SaveSeed& save)
{
   static const char* const kBases[] = {
       "sequence-reset_down_and_up",
       "sequence-notifier",
       "sequence-arm_read_by_name",
       "dma-two_sessions_one_channel",
       "dma-owner_closes_under_running_stream",
       "dma-channel0_ring_read_write",
       "dma-channel1_finite_read_write",
       "dma-channel2_ring_spanning_hole",
       "wait-endless_cancelled",
       "wait-woken_by_its_stream",
       "race-reset_and_stream",
       "image-valid_to_15",
       "image-subroutines_and_errors",
       "iso-calibration_reload",
       "iso-subroutine_known_ids",
       "iso-measure_unit_both_modes",
       "iso-sequence_engine_two_sessions",
       "named-storageMap_fields_0",
       "named-name_forms",
       "route-two_sessions_program_and_release",
       "route-suspend_with_programmed_route",
   };
   const char* const any = kFaultPoints[0];
   const Rule kRules[] = {
       {any, kFaultNth, 1},    {any, kFaultNth, 3},     {any, kFaultNth, 10},
       {any, kFaultNth, 30},   {any, kFaultNth, 100},   {any, kFaultNth, 300},
       {any, kFaultNth, 1000}, {any, kFaultAfter, 5},   {any, kFaultAfter, 50},
       {"malloc", kFaultNth, 2}, {"tPageList_createFromUser", kFaultNth, 1},
   };
   bool ok = true;
   for (const char* base : kBases)
   {
      std::ifstream file(directory + "/" + base, std::ios::binary);
      if (!file)
      {
         continue;  // a seed kept among the reproducers
      }
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
      for (const Rule& rule : kRules)
      {
         Writer w;
         arm(w, rule);
         w.bytes.insert(w.bytes.end(), bytes.begin(), bytes.end());
         ok &= save(std::string("fault-") + base + "-" + ruleName(rule), w);
      }
   }
   return ok;
}

}  // namespace

bool writeFaultSeeds(const std::string& directory, const SaveSeed& save)
{
   const char* const any = kFaultPoints[0];
   bool ok = true;
   // A session opened under each point's refusal, then used; the refused open is an answer.
   for (const char* point : {any, "malloc", "createMutex", "createSpinLock", "createDPC",
                             "createNamedThread", "replicateInboundIOControlBuffer"})
   {
      for (const uint16_t n : {1, 2, 5})
      {
         Writer w;
         arm(w, {point, kFaultNth, n});
         open(w, 1);
         level(w, 1);
         clearRules(w);
         level(w, 1);
         ok &= save("fault-open-" + ruleName({point, kFaultNth, n}), w);
      }
   }
   // A reset to each level with one creating call of the bring-up refused, then back to 15.
   for (uint8_t target = 0; target <= 15; ++target)
   {
      for (const uint16_t n : {static_cast<uint16_t>(3 + 7 * target), uint16_t(40 + 23 * target)})
      {
         Writer w;
         arm(w, {any, kFaultNth, n});
         resetTo(w, 0, target);
         clearRules(w);
         level(w, 0);
         resetTo(w, 0, 15);
         ok &= save("fault-reset_to_" + std::to_string(target) + "-" +
                        ruleName({any, kFaultNth, n}),
                    w);
      }
   }
   // A reset whose bring-up meets every creating call refused from some point on.
   for (const uint16_t n : {0, 20, 200})
   {
      Writer w;
      arm(w, {any, kFaultAfter, n});
      resetTo(w, 0, 15);
      clearRules(w);
      resetTo(w, 0, 15);
      ok &= save("fault-reset_to_15-" + ruleName({any, kFaultAfter, n}), w);
   }
   // The device removed and added again under a refusal: its interfaces, interrupt, threads.
   for (const Rule& rule : std::initializer_list<Rule>{
            {any, kFaultNth, 1},
            {any, kFaultNth, 8},
            {any, kFaultNth, 60},
            {"registerDeviceInterface", kFaultNth, 1},
            {"registerDeviceInterface", kFaultNth, 2},
            {"reserveInterrupt", kFaultNth, 1},
            {"pciRequestMSI", kFaultNth, 1},
            {"pciSetDMAMask", kFaultNth, 1},
            {"registerProperty", kFaultNth, 1},
            {"createNamedThread", kFaultNth, 1},
            {"mapPhysicalToKernel", kFaultNth, 1},
            {"createDPC", kFaultNth, 1},
        })
   {
      Writer w;
      arm(w, rule);
      knob(w, kKnobRestart);
      open(w, 0);
      level(w, 0);
      ok &= save("fault-restart-" + ruleName(rule), w);
   }
   // The ioctl's own copies refused: the block in, the block out and the result word.
   for (const char* point : {"replicateInboundIOControlBuffer", "replicateOutboundIOControlBuffer"})
   {
      for (const uint16_t n : {1, 2, 3})
      {
         Writer w;
         arm(w, {point, kFaultNth, n});
         level(w, 0);
         reserve(w, 0);
         ok &= save("fault-copy-" + ruleName({point, kFaultNth, n}), w);
      }
   }
   // Two sessions, one failing: session 1 reserves and calls under a refusal while session 0
   // holds its channel and calls before and after.
   for (const uint16_t n : {3, 4, 6, 9})
   {
      Writer w;
      reserve(w, 0);
      open(w, 1);
      arm(w, {any, kFaultNth, n, 2});
      reserve(w, 1);
      level(w, 1);
      open(w, 2);
      level(w, 0);
      clearRules(w);
      level(w, 0);
      level(w, 2);
      ok &= save("fault-two_sessions-" + ruleName({any, kFaultNth, n}), w);
   }
   ok &= writeStreamSeeds(save);
   ok &= writeStorageAndNotifierSeeds(save);
   ok &= writeArmedVariants(directory, save);
   return ok;
}

}  // namespace qvfuzz
