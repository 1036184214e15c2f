// The isolated FPGA map over a front end that answers at once (the mailbox's cost left out):
// a strobe field written by ID, a register read by ID, and the forced whole-map flush of the
// map with its channel and both state banks (135 own words, 239 and 2 x 203), with the driver's kernel-heap
// allocations per operation (none are expected: the maps allocate nothing).

#include <cstdint>

#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>

#include "bench.h"

namespace qvbench
{
namespace
{

// Stores the last word written; reads answer a fixed word.
class ImmediateFrontEnd : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   void write32(uint32_t, uint32_t value, nQVBRALS100::tStatus&) override { last = value; }
   uint32_t read32(uint32_t, nQVBRALS100::tStatus&) override { return 0x5917150Au; }
   uint32_t last = 0;
};

constexpr uint32_t kOccurrenceMuxPosition = 0x028B9D83u;  // a command word cleared after writing
constexpr uint32_t kSignatureRegister = 0x80271A89u;

template <typename Body>
void repeat(benchmark::State& state, Body body)
{
   ImmediateFrontEnd frontEnd;
   nQVBRALS100::tStatus status;
   qv5917_regmaps::tQuelvarIsoFpgaRegMap map(&frontEnd, status, 0, 0, 0xFFFFFFFFu);
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         body(map, status);
      }
   }
   benchmark::DoNotOptimize(frontEnd.last);
   if (status.isFatal())
   {
      state.SkipWithError("the map reported an error");
   }
}

void strobeWrite(benchmark::State& state)
{
   repeat(state, [](qv5917_regmaps::tQuelvarIsoFpgaRegMap& map, nQVBRALS100::tStatus& status)
          { map.write(kOccurrenceMuxPosition, 5, false, status, 0); });
}

void registerRead(benchmark::State& state)
{
   repeat(state,
          [](qv5917_regmaps::tQuelvarIsoFpgaRegMap& map, nQVBRALS100::tStatus& status)
          {
             uint64_t value = 0;
             map.read(kSignatureRegister, value, status, 0);
             benchmark::DoNotOptimize(value);
          });
}

void forcedFlush(benchmark::State& state)
{
   repeat(state, [](qv5917_regmaps::tQuelvarIsoFpgaRegMap& map, nQVBRALS100::tStatus& status)
          { map.flushRegMap(true, status); });
}

QVBENCH_MEASURE(strobeWrite, "isolated maps/strobe field written by ID", kSyscallBaseline);
QVBENCH_MEASURE(registerRead, "isolated maps/register read by ID", kSyscallBaseline);
QVBENCH_MEASURE(forcedFlush, "isolated maps/forced flush of the map, channel and banks (780 words)",
                kSyscallBaseline);

}  // namespace
}  // namespace qvbench
