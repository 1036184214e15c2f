// The floor under the interrupt-to-waiter latency on its own: a chain of four threads passes a
// token through condition variables (handoff_chain.h); each iteration times one pass from the
// first signal to the last thread's wake. Printed with its p50 and p99 in microseconds, beside
// the latency measures (which also interleave samples of the same chain with their own).

#include <vector>

#include "bench.h"
#include "handoff_chain.h"

namespace qvbench
{
namespace
{

void fourHandoffs(benchmark::State& state)
{
   HandoffChain chain;
   std::vector<double> micros;
   for (auto _ : state)
   {
      micros.push_back(chain.sample());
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
