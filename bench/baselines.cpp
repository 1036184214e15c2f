// The baselines every measure is printed against: a real system call, and memcpy.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "bench.h"

namespace qvbench
{

// A pointer to a literal is set before any namespace-scope initializer runs, so measures in other
// files can name it whatever the order of initialization.
const char* const kSyscallBaseline = "baseline/ioctl(FIONREAD) system call on a pipe";

namespace
{

void ioctlOnAPipe(benchmark::State& state)
{
   int fds[2];
   if (pipe(fds) != 0)
   {
      state.SkipWithError("no pipe");
      return;
   }
   int available = 0;
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(ioctl(fds[0], FIONREAD, &available));
      benchmark::DoNotOptimize(available);
   }
   close(fds[0]);
   close(fds[1]);
}

const auto registered = baseline(kSyscallBaseline, &ioctlOnAPipe);

void copyBytes(benchmark::State& state, size_t bytes)
{
   std::vector<unsigned char> source(bytes, 0x5A);
   std::vector<unsigned char> destination(bytes);
   for (auto _ : state)
   {
      std::memcpy(destination.data(), source.data(), bytes);
      benchmark::DoNotOptimize(destination.data());
      // Makes the compiler assume the copied bytes are read, so the memcpy is not dropped as a
      // dead store.
      benchmark::ClobberMemory();
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

std::string memcpyBaseline(uint64_t bytes)
{
   // Local, so it exists by the first call, even one from another file's initializer. Both
   // firmware image measures ask for 6692572 bytes; the second call finds the name and registers
   // nothing.
   static std::map<uint64_t, std::string> names;
   auto it = names.find(bytes);
   if (it == names.end())
   {
      const std::string name = "baseline/memcpy of " + std::to_string(bytes) + " bytes";
      // The size is captured by value because the benchmark runs after this call has returned.
      baseline(name, [bytes](benchmark::State& state) { copyBytes(state, bytes); });
      it = names.emplace(bytes, name).first;
   }
   return it->second;
}

}  // namespace qvbench
