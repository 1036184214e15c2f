// The storage maps' CRC-32 over the bytes a hardware-state check reads (622,592: every checked
// map of the calibration flash), against zlib's crc32 of the same buffer in the same run.

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/CRC32Checksum.h>

#include "bench.h"

namespace qvbench
{
namespace
{

constexpr size_t kCheckedBytes = 622592;

// Filled once on first use, so both benchmarks read the same buffer and the filling stays outside
// their timed loops.
const std::vector<uint8_t>& checkedBytes()
{
   static const std::vector<uint8_t> bytes = []
   {
      std::vector<uint8_t> made(kCheckedBytes);
      uint32_t x = 0x12345678u;
      for (uint8_t& b : made)
      {
         // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same bytes in every
         // run. The top byte is kept because the low bits repeat quickly: with an odd multiplier
         // and an odd increment, the lowest bit just alternates.
         x = x * 1664525u + 1013904223u;
         b = static_cast<uint8_t>(x >> 24);
      }
      return made;
   }();
   return bytes;
}

void zlibCrc(benchmark::State& state)
{
   const std::vector<uint8_t>& bytes = checkedBytes();
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

const char* const kZlibBaseline = "baseline/zlib crc32 of 622592 bytes";
const auto registered = baseline(kZlibBaseline, &zlibCrc);

void storageMapCrc(benchmark::State& state)
{
   const std::vector<uint8_t>& bytes = checkedBytes();
   storagemap::CRC32Checksum checksum;
   nQVBRALS100::tStatus status;
   // Compared once before timing, since a speed ratio only means something if both compute the
   // same value; on a mismatch the loop never runs.
   if (checksum.compute(bytes.data(), bytes.size(), status) !=
       crc32(0, bytes.data(), static_cast<uInt>(bytes.size())))
   {
      state.SkipWithError("the CRC differs from zlib's");
      return;
   }
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(checksum.compute(bytes.data(), bytes.size(), status));
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The macro ends in the measure() call, so Unit applies to the benchmark it returns.
QVBENCH_MEASURE(storageMapCrc, "storage maps/CRC-32 of the 622,592 bytes a check reads",
                kZlibBaseline)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qvbench
