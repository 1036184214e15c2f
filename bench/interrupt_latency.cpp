// Interrupt-to-waiter latency: a thread waits through the ioctl road for bytes on channel 0
// (a ring list, so the stream never ends) while the board's engine does not run by itself and
// reads of the count move nothing;
// the measure moves the channel past the waiter's threshold and times until the wait returns:
// the board's interrupt, the primary handler on the interrupt thread, the DPC, the worker
// "qv5917_driver" and the waiter's semaphore. Once with the interrupt as an MSI message and
// once as the legacy line.
//
// A loaded machine moves every handoff's cost from one second to the next, so each sample of
// the road is paired with a sample of its floor (four condition-variable handoffs between
// threads, handoff_chain.h) taken at once, in alternating order. Printed: the road's p50 and
// p99 and the floor's p50 in microseconds, and the ratio of the road's median to the floor's
// median in each block of consecutive pairs, as the median of those ratios ("ratio_p50") and
// its spread (the blocks' 10th and 90th percentiles), with the machine's load average.
// A stand-in built with its hop probes (QV_HOP_PROBES) also prints where the road's time goes.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/hop_probe.h>
#include <qvsim/sync.h>

#include "board_session.h"
#include "bench.h"
#include "handoff_chain.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChannel = 0;
// Small, so that its pages are touched in the first laps and no sample pays a first touch.
constexpr uint64_t kRingBytes = 64u << 10;
// The engine does not run by itself and a read of the count moves nothing (on the board a
// count read is one register read): the measure's move of 4 KiB crosses the threshold.
constexpr uint32_t kWaitBytes = 4096;
constexpr uint64_t kCrossing = 4096;
// Pairs of samples per block whose medians make one ratio.
constexpr size_t kBlock = 50;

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

// The client thread that waits: it lives through the measure and makes one byte-count wait
// through the ioctl road per request, as a client's reading thread does.
class Waiter
{
public:
   explicit Waiter(BoardSession& board) : board_(board), thread_([this] { run(); }) {}
   ~Waiter()
   {
      {
         std::lock_guard<std::mutex> guard(mutex_);
         quit_ = true;
      }
      wake_.notify_all();
      thread_.join();
   }

   std::thread::id id() const { return thread_.get_id(); }

   void request(const calls::wexelTools_waitUntilBytesTransferred_In& wait)
   {
      {
         std::lock_guard<std::mutex> guard(mutex_);
         wait_ = wait;
         requested_ = true;
         answered_ = false;
      }
      wake_.notify_all();
   }
   // False when the wait has not returned within `timeout`; else its status and return time.
   bool answer(std::chrono::milliseconds timeout, int32_t& status, Clock::time_point& returned)
   {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, timeout, [this] { return answered_; }))
      {
         return false;
      }
      status = status_;
      returned = returned_;
      return true;
   }

private:
   void run()
   {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;)
      {
         wake_.wait(lock, [this] { return requested_ || quit_; });
         if (quit_)
         {
            return;
         }
         requested_ = false;
         const calls::wexelTools_waitUntilBytesTransferred_In wait = wait_;
         lock.unlock();
         int32_t status = 0;
         callOut<calls::wexelTools_waitUntilBytesTransferred_Out>(
             board_, calls::kCode_wexelTools_waitUntilBytesTransferred, wait, &status);
         const Clock::time_point returned = Clock::now();
         lock.lock();
         status_ = status;
         returned_ = returned;
         answered_ = true;
         wake_.notify_all();
      }
   }

   BoardSession& board_;
   std::mutex mutex_;
   std::condition_variable wake_;
   calls::wexelTools_waitUntilBytesTransferred_In wait_{};
   bool requested_ = false;
   bool answered_ = false;
   bool quit_ = false;
   int32_t status_ = 0;
   Clock::time_point returned_;
   std::thread thread_;
};

double loadAverage()
{
   double load[1] = {-1};
   return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Where the road's time goes, from the hop probes of one sample: the time of each milestone
// after the crossing, in microseconds (negative: not seen). A milestone is the n-th probe of a
// kind; each names the milestone it follows on the road.
struct MilestoneKind
{
   const char* name;
   qvsim::hops::Hop hop;
   unsigned occurrence;
   int after;  // index of the milestone it follows; -1: the crossing
};
constexpr MilestoneKind kMilestones[] = {
    {"board raises the interrupt", qvsim::hops::kLineRaised, 0, -1},
    {"pump lets the board lock go", qvsim::hops::kPumpReturned, 0, 0},
    {"interrupt thread woken", qvsim::hops::kLineWoken, 0, 1},
    {"interrupt thread takes it", qvsim::hops::kIrqThreadWoke, 0, 2},
    {"DPC queued", qvsim::hops::kDpcQueued, 0, 3},
    {"primary routine returns", qvsim::hops::kRoutineDone, 0, 4},
    {"DPC thread takes it", qvsim::hops::kDpcThreadWoke, 0, 4},
    {"worker's event released", qvsim::hops::kEventReleased, 0, 6},
    {"DPC routine returns", qvsim::hops::kDpcDone, 0, 7},
    {"worker wakes", qvsim::hops::kEventWoke, 0, 7},
    {"waiter's event released", qvsim::hops::kEventReleased, 1, 9},
    {"waiter wakes", qvsim::hops::kEventWoke, 1, 10},
};
constexpr size_t kMilestoneCount = sizeof kMilestones / sizeof kMilestones[0];
struct Milestones
{
   double at[kMilestoneCount + 1];  // the last: the ioctl returns
   unsigned spinSleeps;             // contended spin-lock acquires that slept
};

Milestones milestones(uint64_t crossing, uint64_t returned)
{
   using namespace qvsim::hops;
   Entry log[kLogSize];
   const size_t n = disarm(log, kLogSize);
   Milestones m;
   for (size_t k = 0; k < kMilestoneCount; ++k)
   {
      m.at[k] = -1;
      unsigned seen = 0;
      for (size_t i = 0; i < n; ++i)
      {
         if (log[i].hop == kMilestones[k].hop && seen++ == kMilestones[k].occurrence)
         {
            m.at[k] = static_cast<double>(log[i].nanoseconds - crossing) / 1000.0;
            break;
         }
      }
   }
   m.at[kMilestoneCount] = static_cast<double>(returned - crossing) / 1000.0;
   m.spinSleeps = 0;
   for (size_t i = 0; i < n; ++i)
   {
      m.spinSleeps += log[i].hop == kSpinLockSlept ? 1 : 0;
   }
   return m;
}

void printMilestones(const char* title, const std::vector<Milestones>& samples)
{
   std::printf("\n  where the time goes (%s, %zu samples): median after the crossing, median "
               "after the milestone it follows\n",
               title, samples.size());
   for (size_t k = 0; k <= kMilestoneCount; ++k)
   {
      const int after = k < kMilestoneCount ? kMilestones[k].after : static_cast<int>(k) - 1;
      std::vector<double> at;
      std::vector<double> step;
      for (const Milestones& m : samples)
      {
         if (m.at[k] < 0 || (after >= 0 && m.at[after] < 0))
         {
            continue;
         }
         at.push_back(m.at[k]);
         step.push_back(m.at[k] - (after >= 0 ? m.at[after] : 0));
      }
      std::printf("    %-34s %8.1f us  %8.1f us after %s (%zu seen)\n",
                  k < kMilestoneCount ? kMilestones[k].name : "ioctl returns", percentile(at, 0.5),
                  percentile(step, 0.5), after >= 0 ? kMilestones[after].name : "the crossing",
                  at.size());
   }
   size_t sleeps = 0;
   for (const Milestones& m : samples)
   {
      sleeps += m.spinSleeps;
   }
   std::printf("    spin-lock acquires that slept: %zu\n", sleeps);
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
   board.board->dma().setCountReadsMove(false);
   if (!startRing(board))
   {
      state.SkipWithError("the ring stream did not start");
      return;
   }
   HandoffChain chain;
   std::vector<double> road;
   std::vector<double> floor;
   std::vector<double> ratios;
   std::vector<Milestones> hops;
   const double loadBefore = loadAverage();
   {
      Waiter waiter(board);
      size_t pair = 0;
      for (auto _ : state)
      {
         // The floor's sample comes first in every other pair.
         const bool floorFirst = (pair++ % 2) != 0;
         if (floorFirst)
         {
            floor.push_back(chain.sample());
         }
         calls::wexelTools_waitUntilBytesTransferred_In wait{};
         wait.dmaChannel = kChannel;
         wait.referenceCount = board.board->dma().transferCount(kChannel);
         wait.byteCount = kWaitBytes;
         wait.timeout = 0xFFFFFFFFu;
         waiter.request(wait);
         // Asleep in the wait, its progress interrupt armed.
         qvsim::waitForThreadBlocked(waiter.id());
         if (qvsim::hops::compiledIn())
         {
            qvsim::hops::arm();
         }
         const Clock::time_point crossing = Clock::now();
         board.board->dma().pump(kCrossing);
         int32_t status = 0;
         Clock::time_point returned;
         while (!waiter.answer(std::chrono::seconds(1), status, returned))
         {
            board.board->dma().pump(kCrossing);  // not there yet: the measure is spoiled, not hung
         }
         if (status != 0)
         {
            state.SkipWithError("a wait failed");
            break;
         }
         road.push_back(std::chrono::duration<double, std::micro>(returned - crossing).count());
         if (qvsim::hops::compiledIn())
         {
            const auto ns = [](Clock::time_point t)
            {
               return static_cast<uint64_t>(
                   std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch())
                       .count());
            };
            hops.push_back(milestones(ns(crossing), ns(returned)));
         }
         if (!floorFirst)
         {
            floor.push_back(chain.sample());
         }
         if (road.size() % kBlock == 0)
         {
            const std::vector<double> blockRoad(road.end() - kBlock, road.end());
            const std::vector<double> blockFloor(floor.end() - kBlock, floor.end());
            ratios.push_back(percentile(blockRoad, 0.5) / percentile(blockFloor, 0.5));
         }
      }
   }
   state.counters["p50_us"] = percentile(road, 0.50);
   state.counters["p99_us"] = percentile(road, 0.99);
   state.counters["floor_p50_us"] = percentile(floor, 0.50);
   state.counters["ratio_p50"] = percentile(ratios, 0.50);
   state.counters["ratio_p10"] = percentile(ratios, 0.10);
   state.counters["ratio_p90"] = percentile(ratios, 0.90);
   state.counters["load_avg"] = (loadBefore + loadAverage()) / 2;
   if (!hops.empty())
   {
      printMilestones(msi ? "MSI" : "legacy line", hops);
   }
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
