// The floor under the interrupt-to-waiter latency: the same number of thread handoffs with
// nothing else on the way. The driver's wake path passes the event from the thread that moves
// the count to the interrupt thread, the DPC, the worker "qv5917_driver" and the waiting
// thread: four handoffs, each a condition variable. Here a chain of four threads passes a
// token the same way; each iteration times one pass from the first signal to the last
// thread's wake. Printed with its p50 and p99 in microseconds, beside the latency measures.

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench.h"

namespace qvbench
{
namespace
{

using Clock = std::chrono::steady_clock;
constexpr size_t kHandoffs = 4;

struct Stage
{
   std::mutex mutex;
   std::condition_variable wake;
   bool token = false;
   bool quit = false;

   void pass()
   {
      {
         std::lock_guard<std::mutex> guard(mutex);
         token = true;
      }
      wake.notify_one();
   }
   // False once the chain is told to quit.
   bool take()
   {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return token || quit; });
      token = false;
      return !quit;
   }
   void stop()
   {
      {
         std::lock_guard<std::mutex> guard(mutex);
         quit = true;
      }
      wake.notify_one();
   }
};

void fourHandoffs(benchmark::State& state)
{
   // Stage i wakes thread i; thread i passes to stage i + 1; the last thread reports back.
   std::array<Stage, kHandoffs> stages;
   Stage done;
   Clock::time_point woken;
   std::vector<std::thread> threads;
   for (size_t i = 0; i < kHandoffs; ++i)
   {
      threads.emplace_back(
          [&, i]
          {
             while (stages[i].take())
             {
                if (i + 1 < kHandoffs)
                {
                   stages[i + 1].pass();
                }
                else
                {
                   woken = Clock::now();
                   done.pass();
                }
             }
          });
   }
   std::vector<double> micros;
   for (auto _ : state)
   {
      const Clock::time_point start = Clock::now();
      stages[0].pass();
      done.take();
      micros.push_back(std::chrono::duration<double, std::micro>(woken - start).count());
   }
   for (Stage& stage : stages)
   {
      stage.stop();
   }
   for (std::thread& thread : threads)
   {
      thread.join();
   }
   state.counters["p50_us"] = percentile(micros, 0.50);
   state.counters["p99_us"] = percentile(micros, 0.99);
}

const auto registered =
    baseline("baseline/four condition-variable handoffs between threads", &fourHandoffs)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);

}  // namespace
}  // namespace qvbench
