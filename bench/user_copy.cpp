// The kernel layer's copy of a user block into the kernel (what every call's blocks go
// through), against memcpy of the same bytes.

#include <vector>

#include <qvoxm/usermem.h>
#include <qvsim/usermem.h>

#include "bench.h"

namespace qvbench
{
namespace
{

constexpr uint64_t kBytes = 4096;

void copyIn(benchmark::State& state)
{
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope(&space);
   const std::vector<unsigned char> bytes(kBytes, 0x5A);
   const uint64_t address = space.place(bytes.data(), kBytes);
   std::vector<unsigned char> kernel(kBytes);
   int32_t result = 0;
   for (auto _ : state)
   {
      result |= nQVOXM100_replicateInboundIOControlBuffer(kernel.data(), address, kBytes);
      benchmark::DoNotOptimize(kernel.data());
      benchmark::ClobberMemory();
   }
   if (result != 0)
   {
      state.SkipWithError("the copy failed");
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

QVBENCH_MEASURE(copyIn, "kernel layer/copy of a 4096-byte user block into the kernel",
                memcpyBaseline(kBytes));

}  // namespace
}  // namespace qvbench
