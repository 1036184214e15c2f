// Fault sweeps of the calls of sessions on a board at level 15: each scenario opens its
// sessions, makes its calls and closes the sessions, with one creating call of the stand-in
// kernel layer failing (Mode::OneCall), or every call from one on (Mode::EveryCallFrom), for
// each call of the scenario in turn.
//
// The board is brought up once per sweep, and the scenario runs once without a fault first
// (so that what the driver keeps after a first use, such as the flash sectors it has read, is
// there before the runs). After every run, every call must have answered clearly, the driver
// must not have halted, the board must still be at level 15 with exactly the kernel-heap
// blocks and kernel objects it had after that first run. At the end a reset to 15 brings the
// board up again, and after remove and unload nothing is left.
//
// Scenarios: a few plain calls (level, registrations, a register read by name); every call of
// every group without names with a zero block; the DMA calls on all three channels by two
// sessions at once; the storage-map calls (set, flush, reload); the device-window calls on
// every window; the isolated side's calls (isolated_sweeps.cpp); routing with two sessions, a
// suspend and resume, and the cooling interface (routing_sweeps.cpp).

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <board/board.h>
#include <qvsim/heap.h>
#include <qvsim/usermem.h>

#include "session_sweep.h"

namespace sweep
{
namespace
{

const char* const kBridgeMap = "WEXEL_Ver23.3.0f121";
constexpr uint32_t kSignatureRegister = 0xC0000000u;
const char* const kStorageMap = "SelfCalibrationChannel0_Ver1.0.0d11";
constexpr uint32_t kLimitedCalibrationFlag = 0x9D8;  // a u32 field of that map
const char* const kWindows[] = {"flashWindow", "NisoFpgaWindow", "IsoFpgaWindow"};
constexpr uint64_t kDmaBytes = 0x4000;

// The level, the register-map names and a register read by map name.
void plainCalls(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   Reply reply = run.call(s, "qv5917_getSetupLevel");
   if (reply.succeeded())
   {
      EXPECT_EQ(reply.get("setupLevel"), kFullySetUp) << label;
   }
   reply = run.call(s, "arm_getNumberOfRegistrations");
   const uint64_t count = reply.succeeded() ? reply.get("count") : 0;
   if (count != 0)
   {
      const uint64_t names = run.buffer(count * 64);
      reply = run.call(s, "arm_getRegistrationNames", {{"bufferAddress", names}});
      if (reply.succeeded())
      {
         EXPECT_NE(road.loader->userSpace().get<char>(names), '\0') << label << ": no name";
      }
   }
   reply = run.call(s, "arm_read", with(run.name(kBridgeMap), {{"registerId", kSignatureRegister}}));
   if (reply.succeeded())
   {
      EXPECT_EQ(reply.get("value"), qvsim::board::kBridgeChipSignature) << label;
   }
}

// Every call of the groups without names, each with a zero block but the caller's status;
// the reset and the calls with their own scenarios are left out.
void zeroBlocks(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      const calls::CallDescription& c = calls::kCalls_qv5917[i];
      const std::string group = c.group;
      if (sweep::label(c) == "dravk_reset" || group == "arm" || group == "deviceWindow" ||
          group == "storageMap" || group == "wexelTools")
      {
         continue;
      }
      run.call(s, c);
   }
}

// The DMA calls on every channel, by two sessions at once: each session streams on its own
// channel while the other one adds, starts, counts, waits, stops and clears on another.
void dmaCalls(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId a = 0;
   qvsim::SessionId b = 0;
   if (!run.open(&a) || !run.open(&b))
   {
      return;
   }
   // The waits check the reservation of the board channel that the streams serve.
   run.call(a, "dravk_reserveResources", {{"resources", 1}});
   const qvsim::SessionId owner[3] = {a, b, a};
   for (uint32_t channel = 0; channel < 3; ++channel)
   {
      const qvsim::SessionId s = owner[channel];
      const qvsim::SessionId other = s == a ? b : a;
      const uint64_t data = run.buffer(kDmaBytes);
      const Members where = {{"dmaChannel", channel},
                             {"transferKind", 0},
                             {"dataAddress", data},
                             {"byteCount", kDmaBytes}};
      if (channel == 1)
      {
         run.call(s, "wexelTools_addTransferToDevice", with(where, {{"argument4", 1}}));
      }
      else
      {
         run.call(s, "wexelTools_addTransferFromDevice", where);
      }
      run.call(s, "wexelTools_startDMA", {{"dmaChannel", channel}, {"argument1", 1}});
      run.call(other, "wexelTools_getTransferCount", {{"dmaChannel", channel}});
      run.call(s, "wexelTools_waitUntilBytesTransferred",
               {{"dmaChannel", channel}, {"byteCount", 0x100}, {"timeout", 10}});
      run.call(other, "wexelTools_writeStreamAdditiveTransferCount",
               {{"dmaChannel", channel}, {"count", 0}});
      run.call(s, "wexelTools_cancelWaitUntilBytesTransferred", {{"dmaChannel", channel}});
      run.call(s, "wexelTools_stopDMA", {{"dmaChannel", channel}});
      run.call(s, "wexelTools_clearApplicationFIFO", {{"dmaChannel", channel}});
      run.call(s, "wexelTools_clearTransfers", {{"dmaChannel", channel}});
   }
   // A list left on a channel for the session's close to clear.
   run.call(b, "wexelTools_addTransferFromDevice",
            {{"dmaChannel", 2}, {"transferKind", 0}, {"dataAddress", run.buffer(kDmaBytes)},
             {"byteCount", kDmaBytes}});
}

// The storage-map calls on one map: names, a field set, the map flushed, reloaded and read.
void storageMapCalls(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   const Reply count = run.call(s, "storageMap_getNumberOfRegistrations");
   if (count.succeeded())
   {
      run.call(s, "storageMap_getRegistrationNames",
               {{"bufferAddress", run.buffer(count.get("count") * 64)}});
   }
   const Members map = run.name(kStorageMap);
   run.call(s, "storageMap_getElementCount", with(map, {{"fieldId", kLimitedCalibrationFlag}}));
   run.call(s, "storageMap_getElementSize", with(map, {{"fieldId", kLimitedCalibrationFlag}}));
   const uint32_t flag = 1;
   const uint64_t source = road.loader->userSpace().place(&flag, sizeof flag);
   const Members element = with(map, {{"fieldId", kLimitedCalibrationFlag},
                                      {"firstElement", 0},
                                      {"elementCount", 1},
                                      {"elementSize", 4}});
   run.call(s, "storageMap_setRaw", with(element, {{"dataAddress", source}}));
   run.call(s, "storageMap_flush", with(map, {{"force", 0}}));
   run.call(s, "storageMap_refresh", map);
   run.call(s, "storageMap_getRaw", with(element, {{"dataAddress", run.buffer(4)}}));
   run.call(s, "storageMap_isChecksumValid", map);
}

// The device-window calls on every window: names and sizes, and each data call on the last
// word of the window.
void deviceWindowCalls(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   const Reply count = run.call(s, "deviceWindow_getNumberOfRegistrations");
   if (count.succeeded())
   {
      run.call(s, "deviceWindow_getRegistrationNames",
               {{"bufferAddress", run.buffer(count.get("count") * 64)}});
   }
   for (const char* window : kWindows)
   {
      const Members name = run.name(window);
      const Reply size = run.call(s, "deviceWindow_getSizeInBytes", name);
      if (!size.succeeded())
      {
         continue;  // (the window keeps every sector it touched: no other ranges)
      }
      const uint64_t last = size.get("size") - 4;
      const uint64_t data = run.buffer(4);
      const Members range = with(name, {{"offset", last}, {"byteCount", 4}});
      run.call(s, "deviceWindow_get", with(range, {{"dataAddress", data}}));
      run.call(s, "deviceWindow_set", with(range, {{"dataAddress", data}}));
      run.call(s, "deviceWindow_flush", with(range, {{"force", 1}}));
      run.call(s, "deviceWindow_read", with(range, {{"dataAddress", data}}));
      run.call(s, "deviceWindow_write", with(range, {{"dataAddress", data}, {"force", 0}}));
      run.call(s, "deviceWindow_refresh", range);
   }
}

class SessionSweepTest : public FaultSweepTest, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P(SessionSweepTest, EveryRunAnswersClearlyAndLeavesTheBoardAsItWas)
{
   const SessionCase c = GetParam();
   const uint64_t heapAtStart = qvsim::heap::liveCount();
   {
      Road road;
      ASSERT_EQ(road.load(), 0);
      ASSERT_EQ(road.add(), 0);
      c.scenario(road, kWithoutAFault);
      ASSERT_FALSE(HasFailure());
      const uint64_t heap = qvsim::heap::liveCount();
      const std::string objects = qvsim::liveKernelObjects().describe();
      uint64_t n = 1;
      for (; n < 100000; ++n)
      {
         std::string label = std::string(modeName(c.mode)) + " " + std::to_string(n);
         const std::string plain = label;
         bool hit = false;
         if (!armedRun(c.mode, n, [&] { c.scenario(road, plain); }, &hit, &label))
         {
            road.loader.release();  // its state is not to be trusted after a halt
            break;
         }
         qvsim::SessionId s = 0;
         ASSERT_EQ(road.loader->open(road.device, &s), 0) << label << ": no session after";
         EXPECT_EQ(setupLevel(*road.loader, s), kFullySetUp) << label;
         road.loader->close(s);
         EXPECT_EQ(qvsim::heap::liveCount(), heap) << label << ": kernel-heap blocks left";
         EXPECT_EQ(qvsim::liveKernelObjects().describe(), objects) << label;
         if (HasFatalFailure() || !hit)
         {
            break;
         }
      }
      RecordProperty("runs", static_cast<int>(n));
      EXPECT_GT(n, 3u) << "the sweep met too few creating calls";
      if (road.loader)
      {
         qvsim::SessionId s = 0;
         ASSERT_EQ(road.loader->open(road.device, &s), 0);
         EXPECT_EQ(reset(*road.loader, s, kFullySetUp).status, 0);
         road.loader->close(s);
         ASSERT_EQ(road.loader->open(road.device, &s), 0);
         EXPECT_EQ(setupLevel(*road.loader, s), kFullySetUp);
         road.loader->close(s);
         road.loader.reset();
      }
   }
   EXPECT_EQ(qvsim::heap::liveCount(), heapAtStart) << "kernel-heap blocks left";
}

std::vector<SessionCase> sessionCases()
{
   const SessionCase scenarios[] = {
       {"PlainCalls", &plainCalls, Mode::OneCall},
       {"ZeroBlocksOfEveryGroup", &zeroBlocks, Mode::OneCall},
       {"StorageMapCalls", &storageMapCalls, Mode::OneCall},
       {"DeviceWindowCalls", &deviceWindowCalls, Mode::OneCall},
       {"DmaCallsOfTwoSessions", &dmaCalls, Mode::OneCall},
   };
   std::vector<SessionCase> all(std::begin(scenarios), std::end(scenarios));
   for (const std::vector<SessionCase>& more : {isolatedScenarios(), routingScenarios()})
   {
      all.insert(all.end(), more.begin(), more.end());
   }
   std::vector<SessionCase> cases;
   for (const Mode mode : {Mode::OneCall, Mode::EveryCallFrom})
   {
      for (SessionCase c : all)
      {
         c.mode = mode;
         cases.push_back(c);
      }
   }
   return cases;
}

std::string nameOf(const ::testing::TestParamInfo<SessionCase>& info)
{
   return std::string(info.param.name) +
          (info.param.mode == Mode::OneCall ? "EachCallInTurn" : "EveryCallFromTheNth");
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionSweepTest, ::testing::ValuesIn(sessionCases()),
                         nameOf);

}  // namespace
}  // namespace sweep
