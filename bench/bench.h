// Registration of the measures of the benchmark program.
//
// Every measure is printed as a ratio to a baseline measured in the same run (the machines
// are shared and noisy; ratios travel, nanoseconds do not). The baselines:
//   - kSyscallBaseline: one real ioctl(FIONREAD) system call on a pipe;
//   - memcpyBaseline(bytes): memcpy of that many bytes, for measures that move data.
// A measure may also be printed against a second figure of the same run, for instance the
// null call at the same depth.
//
// A measure is a Google Benchmark function, registered at namespace scope:
//
//    void nullCallAtTheCallback(benchmark::State& state) { for (auto _ : state) ...; }
//    QVBENCH_MEASURE(nullCallAtTheCallback, "ioctl road/null call at the ioctl callback",
//                    qvbench::kSyscallBaseline);
//
// A measure counts the driver's kernel-heap allocations with HeapAllocations (printed per
// operation beside the ratios). Later measures (DMA stream throughput, interrupt-to-waiter
// latency, download and unpack, CRC) go in files of their own in this folder, registered the
// same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <qvsim/heap.h>

namespace qvbench
{

using Function = std::function<void(benchmark::State&)>;

extern const char* const kSyscallBaseline;

// The name of the memcpy baseline of `bytes` bytes; registers it on first use.
std::string memcpyBaseline(uint64_t bytes);

// Registers a measure, the baseline it is printed against, and optionally a second figure.
benchmark::internal::Benchmark* measure(const std::string& name, Function function,
                                        const std::string& baseline,
                                        const std::string& alsoAgainst = {});
// Registers a baseline.
benchmark::internal::Benchmark* baseline(const std::string& name, Function function);

// What a measure is printed against (empty for a baseline or an unknown name).
std::vector<std::string> comparisonsOf(const std::string& name);

// The sample at fraction p (0 to 1) of the sorted samples; 0 without samples.
inline double percentile(std::vector<double> samples, double p)
{
   if (samples.empty())
   {
      return 0;
   }
   std::sort(samples.begin(), samples.end());
   return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

// Counts the kernel-heap allocations (nQVOXM100_malloc calls) made while it lives and sets
// the measure's "heapAllocations" counter to their number per iteration.
class HeapAllocations
{
public:
   explicit HeapAllocations(benchmark::State& state)
       : state_(state), start_(qvsim::heap::mallocCalls())
   {
   }
   ~HeapAllocations()
   {
      state_.counters["heapAllocations"] =
          benchmark::Counter(static_cast<double>(qvsim::heap::mallocCalls() - start_),
                             benchmark::Counter::kAvgIterations);
   }

private:
   benchmark::State& state_;
   uint64_t start_;
};

}  // namespace qvbench

#define QVBENCH_CONCAT_(a, b) a##b
#define QVBENCH_CONCAT(a, b) QVBENCH_CONCAT_(a, b)
// QVBENCH_MEASURE(function, name, baseline [, second figure])
#define QVBENCH_MEASURE(function, name, ...)                               \
   [[maybe_unused]] static benchmark::internal::Benchmark* QVBENCH_CONCAT( \
       qvbenchMeasure_, __LINE__) = qvbench::measure(name, &function, __VA_ARGS__)
