// Interrupt-to-waiter latency: a thread waits through the ioctl road for bytes on channel 0
// (a ring list, so the stream never ends) while the board's engine does not run by itself;
// the measure moves the channel past the waiter's threshold and times until the wait returns:
// the board's interrupt, the primary handler on the interrupt thread, the DPC, the worker
// "qv5917_driver" and the waiter's semaphore. Printed with its p50 and p99 in microseconds,
// once with the interrupt as an MSI message and once as the legacy line.

#include <chrono>
#include <future>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/sync.h>

#include "board_session.h"
#include "bench.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kChannel = 0;
constexpr uint64_t kRingBytes = 4ull << 20;
// Each read of the count moves up to 256 KiB while the engine does not run by itself: the
// waiter's own read leaves the last 4 KiB for the measure to move.
constexpr uint32_t kWaitBytes = (256u << 10) + 4096;
constexpr uint64_t kCrossing = 4096;

template <typename Out, typename In>
bool ok(BoardSession& board, uint32_t code, const In& in)
{
   int32_t status = 0;
   callOut<Out>(board, code, in, &status);
   return status == 0;
}

bool startRing(BoardSession& board)
{
   calls::dravk_reserveResources_In reserve{};
   reserve.resources = 1;
   qvsim::UserSpace& user = *board.loader.sessionSpace(board.session);
   calls::wexelTools_addTransferFromDevice_In add{};
   add.dmaChannel = kChannel;
   add.transferKind = 1;  // ring
   add.dataAddress = user.map(kRingBytes);
   add.byteCount = kRingBytes;
   calls::wexelTools_startDMA_In start{};
   start.dmaChannel = kChannel;
   start.argument1 = 1;
   return ok<calls::dravk_reserveResources_Out>(board, calls::kCode_dravk_reserveResources,
                                                reserve) &&
          ok<calls::wexelTools_addTransferFromDevice_Out>(
              board, calls::kCode_wexelTools_addTransferFromDevice, add) &&
          ok<calls::wexelTools_startDMA_Out>(board, calls::kCode_wexelTools_startDMA, start);
}

void interruptToWaiter(benchmark::State& state, bool msi)
{
   BoardSession board(msi);
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   board.board->setLogging(false);
   board.board->dma().setAutoRun(false);
   if (!startRing(board))
   {
      state.SkipWithError("the ring stream did not start");
      return;
   }
   std::vector<double> micros;
   using Clock = std::chrono::steady_clock;
   for (auto _ : state)
   {
      calls::wexelTools_waitUntilBytesTransferred_In wait{};
      wait.dmaChannel = kChannel;
      wait.referenceCount = board.board->dma().transferCount(kChannel);
      wait.byteCount = kWaitBytes;
      wait.timeout = 0xFFFFFFFFu;
      const int blocked = qvsim::blockedEventWaiters();
      auto waiter = std::async(std::launch::async,
                               [&]
                               {
                                  int32_t status = 0;
                                  callOut<calls::wexelTools_waitUntilBytesTransferred_Out>(
                                      board, calls::kCode_wexelTools_waitUntilBytesTransferred,
                                      wait, &status);
                                  return std::make_pair(status, Clock::now());
                               });
      qvsim::waitForBlockedEventWaiters(blocked + 1);
      const Clock::time_point crossing = Clock::now();
      board.board->dma().pump(kCrossing);
      while (waiter.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
      {
         board.board->dma().pump(kCrossing);  // not there yet: the measure is spoiled, not hung
      }
      const auto [status, woken] = waiter.get();
      if (status != 0)
      {
         state.SkipWithError("a wait failed");
         break;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(woken - crossing).count());
   }
   state.counters["p50_us"] = percentile(micros, 0.50);
   state.counters["p99_us"] = percentile(micros, 0.99);
   calls::wexelTools_stopDMA_In stop{};
   stop.dmaChannel = kChannel;
   ok<calls::wexelTools_stopDMA_Out>(board, calls::kCode_wexelTools_stopDMA, stop);
}

void interruptToWaiterMsi(benchmark::State& state)
{
   interruptToWaiter(state, true);
}

void interruptToWaiterLine(benchmark::State& state)
{
   interruptToWaiter(state, false);
}

QVBENCH_MEASURE(interruptToWaiterMsi,
                "interrupts/progress interrupt to the woken waiter (channel 0)", kSyscallBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);
QVBENCH_MEASURE(interruptToWaiterLine,
                "interrupts/progress interrupt to the woken waiter, legacy line (channel 0)",
                kSyscallBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace
}  // namespace qvbench
