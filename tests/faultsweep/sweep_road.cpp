/*
 * Repeats a driver scenario on a new simulated board per run, with the injected failure one
 * creating call later each time, until a run meets none or the sweep has to stop. sweep() counts,
 * runOnce() builds the Road and compares leak counters around it, armedRun() holds the fault rule
 * only while the body runs, and recover() then brings the board back without faults. The call
 * helpers fill an exact input block, send it through the loader and keep the padded output for the
 * scenario to judge. After a halt the driver's state is left alone, and TearDown() ends the
 * process.
 */
#include "sweep_road.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <qvsim/debug.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>

namespace sweep
{

const char* modeName(Mode mode)
{
   return mode == Mode::OneCall ? "call" : "every call from";
}

void arm(Mode mode, uint64_t n)
{
   // A rule left from an earlier run would otherwise act beside the new one.
   faults::clearAll();
   if (mode == Mode::OneCall)
   {
      faults::failNth(faults::kAnyPoint, n);
   }
   else
   {
      // failAfter() takes the number of calls that still succeed: n = 1 lets none pass, n = 3 lets
      // two pass and fails the third onwards.
      faults::failAfter(faults::kAnyPoint, n - 1);
   }
}

Road::Road(const qvsim::board::BoardConfig& config)
    : board(std::make_shared<qvsim::board::Board>(config)),
      function(qvsim::board::makeBoardFunction(board)),
      loader(std::make_unique<qvsim::Loader>())
{
   // No sweep looks at the board's access log: it is not kept.
   board->setLogging(false);
}

uint64_t Reply::get(const char* member) const
{
   // Only callWith() sets call, so a reply from callRaw() or callOf(), reset() included, gives 0
   // here for any name.
   if (call == nullptr || ioctl != 0)
   {
      return 0;
   }
   for (uint32_t i = 0; i < call->outputCount; ++i)
   {
      const calls::CallMember& m = call->output[i];
      if (std::strcmp(m.name, member) == 0 && m.offset + m.size <= out.size())
      {
         uint64_t value = 0;
         // A narrow member fills the low bytes on a little-endian host and is not sign-extended: a
         // 4-byte -1 reads as 0xFFFFFFFF. A wider member gives its first 8 bytes.
         std::memcpy(&value, out.data() + m.offset, m.size > 8 ? 8 : m.size);
         return value;
      }
   }
   return 0;
}

Reply callRaw(qvsim::Loader& loader, qvsim::SessionId session, uint32_t code, const void* in,
              size_t inSize, size_t outSize)
{
   const qvsim::IoctlOutcome raw = loader.call(session, code, in, inSize, outSize);
   Reply reply;
   reply.ioctl = raw.status;
   reply.written = raw.result;
   reply.out = raw.output;
   // Padding to the asked size keeps the fixed-size copies in callOf() and setupLevel() in range
   // when the ioctl failed or returned less. written keeps the count as reported, which is how
   // answersClearly() notices a short block.
   reply.out.resize(outSize, 0);
   return reply;
}

std::string label(const calls::CallDescription& call)
{
   return std::string(call.group) + "_" + call.name;
}

// The result refers into the call table, so callWith() can keep its address in the reply.
const calls::CallDescription& callNamed(const std::string& name)
{
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (label(calls::kCalls_qv5917[i]) == name)
      {
         return calls::kCalls_qv5917[i];
      }
   }
   throw std::invalid_argument("no call " + name);
}

Reply callWith(qvsim::Loader& loader, qvsim::SessionId session,
               const calls::CallDescription& call, const Members& members)
{
   std::vector<uint8_t> block(call.inSize, 0);
   for (const auto& [name, value] : members)
   {
      bool found = false;
      for (uint32_t i = 0; i < call.inputCount; ++i)
      {
         const calls::CallMember& m = call.input[i];
         if (std::strcmp(m.name, name) == 0)
         {
            // Only the low bytes of the value go in on a little-endian host: 0x12345 for a 2-byte
            // member stores 0x2345.
            std::memcpy(block.data() + m.offset, &value, m.size > 8 ? 8 : m.size);
            found = true;
         }
      }
      if (!found)
      {
         // A misspelt member name stops the test, which would otherwise run with that member
         // silently zero.
         throw std::invalid_argument(label(call) + " has no input member " + name);
      }
   }
   Reply reply = callRaw(loader, session, call.code, block.data(), block.size(), call.outSize);
   reply.call = &call;
   for (uint32_t i = 0; i < call.outputCount; ++i)
   {
      const calls::CallMember& m = call.output[i];
      // The status member is found by its flag, not its name. After a failed ioctl it may be mere
      // zero padding, so succeeded() looks at ioctl as well.
      if ((m.flags & calls::kMemberStatus) != 0)
      {
         std::memcpy(&reply.status, reply.out.data() + m.offset, sizeof reply.status);
      }
   }
   return reply;
}

Reply callNamed(qvsim::Loader& loader, qvsim::SessionId session, const std::string& name,
                const Members& members)
{
   return callWith(loader, session, callNamed(name), members);
}

::testing::AssertionResult answersClearly(const Reply& reply)
{
   // A negative ioctl is a clear error and a positive one is not. With 0 only the written size
   // counts: an error status inside a whole block passes.
   if (reply.ioctl < 0)
   {
      return ::testing::AssertionSuccess();
   }
   if (reply.ioctl != 0)
   {
      return ::testing::AssertionFailure() << "ioctl answered " << reply.ioctl;
   }
   if (reply.written != reply.out.size())
   {
      return ::testing::AssertionFailure()
             << "ioctl answered 0 but the result field holds " << reply.written;
   }
   return ::testing::AssertionSuccess();
}

uint32_t setupLevel(qvsim::Loader& loader, qvsim::SessionId session, Reply* replyOut)
{
   const Reply reply = callOf<calls::qv5917_getSetupLevel_Out>(
       loader, session, calls::kCode_qv5917_getSetupLevel, calls::qv5917_getSetupLevel_In{});
   if (replyOut != nullptr)
   {
      *replyOut = reply;
   }
   calls::qv5917_getSetupLevel_Out out{};
   std::memcpy(&out, reply.out.data(), sizeof out);
   // The failure value matches no expected level, so the comparisons in recover() treat an
   // unreadable level as a wrong one.
   return reply.ioctl == 0 && out.status == 0 ? out.setupLevel : 0xFFFFFFFFu;
}

Reply reset(qvsim::Loader& loader, qvsim::SessionId session, uint32_t level,
            uint64_t parametersAddress)
{
   calls::dravk_reset_In in{};
   in.targetLevel = level;
   in.customParametersAddress = parametersAddress;
   return callOf<calls::dravk_reset_Out>(loader, session, calls::kCode_dravk_reset, in);
}

void FaultSweepTest::TearDown()
{
   faults::clearAll();
   if (abandoned_)
   {
      // The driver halted: its threads still run on state that cannot be torn down, and the
      // process could not even exit. The failure is recorded; end the program here.
      std::fflush(nullptr);
      // _Exit() runs no destructors or exit handlers and need not flush stdio, hence the flush
      // just before.
      std::_Exit(1);
   }
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
   qvtest::KernelHeapTest::TearDown();
}

bool FaultSweepTest::armedRun(Mode mode, uint64_t n, const std::function<void()>& body,
                              bool* hit, std::string* label)
{
   arm(mode, n);
   qvsim::debug::clearHalts();
   const bool halted = qvsim::debug::catchHalt(body);
   *hit = faults::failures(faults::kAnyPoint) != 0;
   // The hit flag and the failed points are read before the rules are cleared.
   const std::vector<std::string> failed = faults::failedPoints();
   if (!failed.empty())
   {
      *label += " (" + failed.front() + (failed.size() > 1 ? "..." : "") + ")";
   }
   faults::clearAll();
   // The halt count is checked too, so a halt that did not come out of the body still fails the
   // run.
   if (halted || qvsim::debug::haltCount() != 0)
   {
      ADD_FAILURE() << *label << ": the driver halted\n" << qvsim::debug::takeOutput();
      abandoned_ = true;
      return false;
   }
   return true;
}

bool FaultSweepTest::runOnce(const std::function<void(Road&, const std::string&)>& scenario,
                             Mode mode, uint64_t n, const std::function<void(Road&)>& before,
                             const qvsim::board::BoardConfig& config)
{
   std::ostringstream text;
   text << modeName(mode) << " " << n;
   std::string label = text.str();
   // Taken before the Road exists and compared after it is gone, so whatever the board and loader
   // own must be freed by then.
   const uint64_t heapAtStart = qvsim::heap::liveCount();
   bool hit = false;
   {
      Road road(config);
      if (before)
      {
         before(road);
      }
      // The scenario gets its own copy because armedRun() extends label afterwards, for example
      // from "call 3" to "call 3 (malloc)".
      const std::string plain = label;
      if (!armedRun(mode, n, [&] { scenario(road, plain); }, &hit, &label))
      {
         road.loader.release();  // its state is not to be trusted after a halt
         return false;
      }
      // A failed ASSERT in recover() returns only from recover(): the unload and leak checks below
      // still run, and sweep() stops on HasFatalFailure().
      recover(road, label);
      road.loader.reset();
   }
   EXPECT_EQ(qvsim::heap::liveCount(), heapAtStart) << label << ": kernel-heap blocks left";
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero())
       << label << ": " << qvsim::liveKernelObjects().describe();
   return hit;
}

void FaultSweepTest::recover(Road& road, const std::string& label)
{
   // The scenario may end with the driver unloaded, or loaded without a device, so only the
   // missing steps are done.
   if (!road.loader->loaded())
   {
      ASSERT_EQ(road.load(), 0) << label << ": the next load failed";
   }
   if (road.loader->devices().empty())
   {
      ASSERT_EQ(road.add(), 0) << label << ": the next add failed";
   }
   qvsim::SessionId session = 0;
   ASSERT_EQ(road.loader->open(road.device, &session), 0) << label << ": no session after";
   if (setupLevel(*road.loader, session) != topLevel_)
   {
      const Reply again = reset(*road.loader, session, kFullySetUp);
      // The reset asks for level 15 even when the board tops out lower; its status is then not
      // checked, only the level reached.
      if (topLevel_ == kFullySetUp)
      {
         EXPECT_EQ(again.status, 0) << label;
      }
      road.loader->close(session);
      ASSERT_EQ(road.loader->open(road.device, &session), 0) << label;
   }
   EXPECT_EQ(setupLevel(*road.loader, session), topLevel_)
       << label << ": not back at " << topLevel_;
   road.loader->close(session);
}

uint64_t FaultSweepTest::sweep(const std::function<void(Road&, const std::string&)>& scenario,
                               Mode mode, const std::function<void(Road&)>& before,
                               const qvsim::board::BoardConfig& config)
{
   uint64_t n = 1;
   for (; n < 100000; ++n)
   {
      const bool hit = runOnce(scenario, mode, n, before, config);
      // A halt is recorded as a non-fatal failure, so abandoned_ is needed beside
      // HasFatalFailure(). Failed EXPECTs alone let the sweep go on.
      if (abandoned_ || HasFatalFailure() || !hit)
      {
         break;
      }
   }
   RecordProperty("runs", static_cast<int>(n));
   // The count includes the last run, the one without a failure: with three creating calls in
   // OneCall mode, n = 1 to 3 are hit, n = 4 is not, and 4 is returned.
   return n;
}

}  // namespace sweep
