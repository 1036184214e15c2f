// The isolated-channel register map on its own, over a front-end accessor that only counts:
// a strobe field written by ID (look-up, store, one write, the cleared-after-write step), a
// register read by ID (look-up, one read), and a forced whole-map flush (239 writes).

#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>

#include "bench.h"

namespace qvbench
{
namespace
{

class CountingAccessor : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   void write32(uint32_t, uint32_t value, nQVBRALS100::tStatus&) override { sum += value; }
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus&) override { return offset; }
   uint64_t sum = 0;
};

constexpr uint32_t kStartStreamStb = 0x027D147Cu;   // bit 16 of the Tx credit control at 0x043
constexpr uint32_t kSequencerStatus = 0x8001D98Cu;  // read-only, word 0x011

template <typename tBody>
void overTheMap(benchmark::State& state, tBody body)
{
   CountingAccessor accessor;
   qv5917_regmaps::tQuelvarIsoChannelRegmap map{&accessor, 0x1000, 0, 0x800};
   nQVBRALS100::tStatus status;
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         body(map, status);
      }
   }
   benchmark::DoNotOptimize(accessor.sum);
   if (status.isFatal())
   {
      state.SkipWithError("the map reported an error");
   }
}

void strobeWrittenById(benchmark::State& state)
{
   overTheMap(state, [](auto& map, nQVBRALS100::tStatus& status)
              { map.write(kStartStreamStb, 1, false, status, 0); });
}

void registerReadById(benchmark::State& state)
{
   overTheMap(state,
              [](auto& map, nQVBRALS100::tStatus& status)
              {
                 uint64_t value = 0;
                 map.read(kSequencerStatus, value, status, 0);
                 benchmark::DoNotOptimize(value);
              });
}

void forcedWholeMapFlush(benchmark::State& state)
{
   overTheMap(state, [](auto& map, nQVBRALS100::tStatus& status) { map.flushRegMap(true, status); });
}

QVBENCH_MEASURE(strobeWrittenById, "isolated-channel map/strobe field written by ID",
                kSyscallBaseline);
QVBENCH_MEASURE(registerReadById, "isolated-channel map/register read by ID", kSyscallBaseline);
QVBENCH_MEASURE(forcedWholeMapFlush, "isolated-channel map/forced flushRegMap (239 writes)",
                kSyscallBaseline);

}  // namespace
}  // namespace qvbench
