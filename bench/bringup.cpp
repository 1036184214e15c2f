// Bring-up and teardown: a board added, brought up to level 15 and removed; and a reset of a
// running board to level 2 and back to 15 by two reset calls.

#include <time.h>

#include <cstring>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvbral/quarks/status/statusCodes.h>
#include <qvsim/driver_entry.h>

#include "bench.h"
#include "board_session.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

double processCpuSeconds()
{
   timespec now{};
   clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
   return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The board is made outside the timing; the add brings it up to level 15 with both FPGA
// downloads on the virtual clock, so the sleeps the driver makes cost no time. The CPU time of
// every thread of the program for the add and the remove is printed in milliseconds.
void addAndRemove(benchmark::State& state)
{
   qvsim::VirtualClockScope clock;
   qvsim::Loader loader;
   if (loader.load(qvsim::realDriver()) != 0)
   {
      state.SkipWithError("the driver did not load");
      return;
   }
   HeapAllocations allocations(state);
   double cpuSeconds = 0;
   for (auto _ : state)
   {
      state.PauseTiming();
      auto board = std::make_shared<qvsim::board::Board>();
      auto function = qvsim::board::makeBoardFunction(board);
      state.ResumeTiming();
      const double start = processCpuSeconds();
      qvsim::DeviceId device = 0;
      if (loader.addDevice(*function, &device) != 0)
      {
         state.SkipWithError("the board was not added");
         break;
      }
      loader.remove(device);
      cpuSeconds += processCpuSeconds() - start;
   }
   state.counters["cpu_ms"] =
       benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

// The status word a reset call answers on a fresh session (a reset leaves the session that
// asked for it stale, so each reset comes from a session of its own, as a client's would).
int32_t resetOnAFreshSession(BoardSession& board, uint32_t level)
{
   qvsim::SessionId session = 0;
   if (board.loader.open(board.device, &session) != 0)
   {
      return -1;
   }
   calls::dravk_reset_In in{};
   in.targetLevel = level;
   const qvsim::IoctlOutcome out = board.loader.call(session, calls::kCode_dravk_reset, &in,
                                                     sizeof in, sizeof(calls::dravk_reset_Out));
   board.loader.close(session);
   calls::dravk_reset_Out reply{};
   std::memcpy(&reply, out.output.data(), sizeof reply);
   return out.status != 0 ? out.status : reply.status;
}

void resetDownAndUp(benchmark::State& state)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   bool failed = false;
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         failed |= resetOnAFreshSession(board, 2) != nQVBRALS100::kStatusSetupLevelReached;
         failed |= resetOnAFreshSession(board, 15) != 0;
      }
   }
   if (failed)
   {
      state.SkipWithError("a reset did not answer as it should");
   }
}

QVBENCH_MEASURE(addAndRemove, "bring-up/add a board, bring it up to level 15, remove it",
                kSyscallBaseline);
QVBENCH_MEASURE(resetDownAndUp,
                "bring-up/reset to level 2 and back to 15, each from a fresh session",
                kSyscallBaseline);

}  // namespace
}  // namespace qvbench
