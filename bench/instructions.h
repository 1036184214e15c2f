// Instructions per operation, a figure that holds from one machine to the next where times do
// not. A measure wraps its loop in an Instructions object (as it does with HeapAllocations):
//   - where the machine has hardware counters (perf_event_open), the retired user-mode
//     instructions of the measuring thread are counted and set as the measure's
//     "instructions" counter, per iteration;
//   - under callgrind (scripts/bench-instructions.sh), the loop's costs, every thread's, are
//     dumped under the measure's label with the iteration count, and the script prints the
//     instructions per operation and the share of the driver's own code (source/, dep_mirror/).
// Elsewhere the object does nothing.
#pragma once

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

namespace qvbench
{

class Instructions
{
public:
   // `label`: the name the callgrind dump carries; `per`: operations per iteration (for
   // instance the 64-bit words of a download), so the figure is per operation.
   Instructions(benchmark::State& state, std::string label, double per = 1);
   ~Instructions();
   Instructions(const Instructions&) = delete;
   Instructions& operator=(const Instructions&) = delete;

   // Whether the machine counts instructions in hardware for this process.
   static bool hardwareCounters();

private:
   benchmark::State& state_;
   std::string label_;
   double per_;
   int fd_ = -1;
};

}  // namespace qvbench
