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
      for (const uint16_t n : {static_cast<uint16_t>(1 + 7 * target), uint16_t(40 + 23 * target)})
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
   for (const uint16_t n : {1, 2, 4, 8})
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
   ok &= writeArmedVariants(directory, save);
   return ok;
}

}  // namespace qvfuzz
