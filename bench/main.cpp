// The benchmark program: runs every registered measure and baseline (Google Benchmark's own
// flags apply: --benchmark_filter=..., --benchmark_min_time=..., --benchmark_repetitions=...)
// and prints each measure as a ratio to its baseline of the same run.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench.h"
#include "instructions.h"

namespace
{

struct Figure
{
   double nanoseconds = 0;  // real time per iteration
   double heapAllocations = -1;
   double instructions = -1;  // per operation, where the machine counts them
   double cpuMilliseconds = -1;  // CPU time of every thread per operation, where measured
   double p50 = -1;              // median latency in microseconds, where measured
   // Where a latency is measured against its floor in the same run: the median and the 10th
   // and 90th percentiles of the per-block ratios of medians, and the load average.
   double ratioP50 = -1;
   double ratioP10 = -1;
   double ratioP90 = -1;
   double load = -1;
   bool failed = false;
};

// The floor that latency medians are printed against.
const char* const kHandoffFloor = "baseline/four condition-variable handoffs between threads";

// The goal of each measure that has one, printed beneath its figures. Instructions per
// operation are counted by scripts/bench-instructions.sh where the machine has no counters.
struct Goal
{
   const char* measure;  // the start of the measure's name
   const char* text;
};
const Goal kGoals[] = {
    {"ioctl road/null call at the ioctl callback",
     "goal: at most 800 instructions in all and 250 in the driver's own code, no allocation"},
    {"ioctl road/arm_read by name at the ioctl callback",
     "goal: at most 1.6 times the null call's instructions, no allocation"},
    {"storage maps/CRC-32", "goal: at most 1.00x against zlib's crc32"},
    {"DMA/device-to-host stream",
     "goal: at most 1.11x against memcpy (at least 0.9 times its throughput)"},
    {"interrupts/progress interrupt to the woken waiter",
     "goal: p50 at most 2.00x against the floor of four handoffs sampled with it"},
    {"bring-up/add a board", "goal: under 100 ms of CPU time per operation"},
};

// Keeps Google Benchmark's own lines and, at the end, prints the ratio table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
   void ReportRuns(const std::vector<Run>& runs) override
   {
      benchmark::ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs)
      {
         // With repetitions, the mean (reported after the single runs) stands for the measure.
         if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
         {
            continue;
         }
         const std::string name = run.run_name.function_name;
         Figure figure;
         figure.failed = run.error_occurred;
         figure.nanoseconds = run.GetAdjustedRealTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
         const auto counter = run.counters.find("heapAllocations");
         if (counter != run.counters.end())
         {
            figure.heapAllocations = counter->second.value;
         }
         const auto instructions = run.counters.find("instructions");
         if (instructions != run.counters.end())
         {
            figure.instructions = instructions->second.value;
         }
         const auto cpu = run.counters.find("cpu_ms");
         if (cpu != run.counters.end())
         {
            figure.cpuMilliseconds = cpu->second.value;
         }
         const auto p50 = run.counters.find("p50_us");
         if (p50 != run.counters.end())
         {
            figure.p50 = p50->second.value;
         }
         const auto value = [&run](const char* key, double& into)
         {
            const auto found = run.counters.find(key);
            if (found != run.counters.end())
            {
               into = found->second.value;
            }
         };
         value("ratio_p50", figure.ratioP50);
         value("ratio_p10", figure.ratioP10);
         value("ratio_p90", figure.ratioP90);
         value("load_avg", figure.load);
         if (figures_.count(name) == 0)
         {
            order_.push_back(name);
         }
         figures_[name] = figure;
      }
   }

   void Finalize() override
   {
      benchmark::ConsoleReporter::Finalize();
      std::printf("\nEach measure as a ratio to figures of this run (lower is better):\n");
      for (const std::string& name : order_)
      {
         const std::vector<std::string> against = qvbench::comparisonsOf(name);
         if (against.empty())
         {
            continue;
         }
         const Figure& figure = figures_[name];
         std::printf("\n  %s\n", name.c_str());
         for (const std::string& other : against)
         {
            std::printf("    %10s  against %s\n", ratio(figure, other).c_str(), other.c_str());
         }
         if (figure.heapAllocations >= 0)
         {
            std::printf("    %10.2f  kernel-heap allocations per operation\n",
                        figure.heapAllocations);
         }
         if (figure.instructions >= 0)
         {
            std::printf("    %10.0f  instructions per operation (this thread, user mode)\n",
                        figure.instructions);
         }
         if (figure.cpuMilliseconds >= 0)
         {
            std::printf("    %10.1f  ms of CPU time per operation (every thread)\n",
                        figure.cpuMilliseconds);
         }
         const auto floor = figures_.find(kHandoffFloor);
         if (figure.p50 > 0 && floor != figures_.end() && floor->second.p50 > 0)
         {
            std::printf("    %9.2fx  p50 against the p50 of %s\n", figure.p50 / floor->second.p50,
                        kHandoffFloor);
         }
         if (figure.ratioP50 > 0)
         {
            std::printf("    %9.2fx  p50 against the floor's p50 sampled with it, median of the "
                        "blocks' ratios (10th to 90th: %.2fx to %.2fx; load average %.1f)\n",
                        figure.ratioP50, figure.ratioP10, figure.ratioP90, figure.load);
         }
         for (const Goal& goal : kGoals)
         {
            if (name.rfind(goal.measure, 0) == 0)
            {
               std::printf("    %s\n", goal.text);
            }
         }
      }
      if (!qvbench::Instructions::hardwareCounters())
      {
         std::printf("\nThis machine counts no instructions in hardware: "
                     "scripts/bench-instructions.sh counts them under callgrind.\n");
      }
   }

private:
   std::string ratio(const Figure& figure, const std::string& other) const
   {
      const auto it = figures_.find(other);
      if (figure.failed || it == figures_.end() || it->second.failed || it->second.nanoseconds <= 0)
      {
         return "n/a";
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.2fx", figure.nanoseconds / it->second.nanoseconds);
      return text;
   }

   std::map<std::string, Figure> figures_;
   std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv)
{
   benchmark::Initialize(&argc, argv);
   if (benchmark::ReportUnrecognizedArguments(argc, argv))
   {
      return 1;
   }
   RatioReporter reporter;
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}
