#include "instructions.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <valgrind/callgrind.h>

namespace qvbench
{
namespace
{

// A counter of the calling thread's user-mode instructions, disabled; -1 when the machine has
// none (no PMU in the virtual machine, or perf_event_paranoid forbids it).
int openInstructionCounter()
{
   perf_event_attr attr;
   std::memset(&attr, 0, sizeof attr);
   attr.size = sizeof attr;
   attr.type = PERF_TYPE_HARDWARE;
   attr.config = PERF_COUNT_HW_INSTRUCTIONS;
   attr.disabled = 1;
   attr.exclude_kernel = 1;
   attr.exclude_hv = 1;
   return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

}  // namespace

bool Instructions::hardwareCounters()
{
   static const bool available = []
   {
      if (RUNNING_ON_VALGRIND)
      {
         return false;
      }
      const int fd = openInstructionCounter();
      if (fd < 0)
      {
         return false;
      }
      close(fd);
      return true;
   }();
   return available;
}

Instructions::Instructions(benchmark::State& state, std::string label, double per)
    : state_(state), label_(std::move(label)), per_(per)
{
   if (RUNNING_ON_VALGRIND)
   {
      CALLGRIND_ZERO_STATS;
      return;
   }
   if (hardwareCounters())
   {
      fd_ = openInstructionCounter();
      if (fd_ >= 0)
      {
         ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
         ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
      }
   }
}

Instructions::~Instructions()
{
   const double operations = static_cast<double>(state_.iterations()) * per_;
   if (RUNNING_ON_VALGRIND)
   {
      // The dump's trigger names the measure and its operations; the script divides by them.
      char name[256];
      std::snprintf(name, sizeof name, "qvbench|%s|%.0f", label_.c_str(), operations);
      CALLGRIND_DUMP_STATS_AT(name);
      return;
   }
   if (fd_ < 0)
   {
      return;
   }
   ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
   uint64_t count = 0;
   if (read(fd_, &count, sizeof count) == sizeof count && operations > 0)
   {
      state_.counters["instructions"] = static_cast<double>(count) / operations;
   }
   close(fd_);
}

}  // namespace qvbench
