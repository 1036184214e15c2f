// The embedded isolated FPGA image (6,692,572 bytes from a raw LZ4 block of about 3.4 MB):
// the whole making of the image object as a download makes it (allocation, zero-fill,
// decoding, release), and the decoding alone into a buffer made once; both against memcpy of
// the image's bytes.

#include <lz4.h>

#include <vector>

#include <qv5917_driver/fpga/firmware/FirmwareFactory.h>

#include "bench.h"

namespace qvbench
{
namespace
{

void makeIsolatedImage(benchmark::State& state)
{
   HeapAllocations allocations(state);
   qv5917_driver::FirmwareFactory factory;
   for (auto _ : state)
   {
      nQVBRALS100::tStatus status;
      qv5917_driver::tFirmware* image =
          factory.createStowlyFirmware(qv5917_driver::kIsolatedFpga, status);
      benchmark::DoNotOptimize(image);
      if (status.isFatal())
      {
         state.SkipWithError("the image could not be made");
      }
      delete image;
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(stowly_QuelvarIsoFpga_bin_original_size));
}

void decodeIsolatedImage(benchmark::State& state)
{
   std::vector<char> buffer(stowly_QuelvarIsoFpga_bin_original_size);
   for (auto _ : state)
   {
      const int decoded = LZ4_decompress_safe(
          stowly_QuelvarIsoFpga_bin, buffer.data(), static_cast<int>(stowly_QuelvarIsoFpga_bin_size),
          static_cast<int>(buffer.size()));
      benchmark::DoNotOptimize(decoded);
      benchmark::ClobberMemory();
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(buffer.size()));
}

QVBENCH_MEASURE(makeIsolatedImage,
                "firmware/isolated FPGA image made from its LZ4 block (allocate, zero, decode)",
                memcpyBaseline(6692572));
QVBENCH_MEASURE(decodeIsolatedImage, "firmware/LZ4 decoding of the isolated FPGA image",
                memcpyBaseline(6692572));

}  // namespace
}  // namespace qvbench
