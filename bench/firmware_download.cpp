// Both FPGA downloads through the bridge chip's FPGA loader of a simulated board (FPGAs not yet
// loaded), under virtual time, against memcpy of the bytes of both images (8,884,584):
//   - the whole of downloadFirmware for target 0 and then target 1: the embedded images made
//     from their LZ4 blocks, IO port 2 around the non-isolated download, every data write and
//     status read through the kernel layer's MMIO into the board's loader, and its checks;
//   - the register traffic alone: the same two downloads of images made once beforehand.

#include <memory>

#include <board/board.h>
#include <pelmok/ARMDispatcher.h>
#include <qv5917_driver/fpga/AutoFirmwareDownloader.h>
#include <qv5917_driver/fpga/firmware/FirmwareFactory.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qvoxm/mmio.h>
#include <qvsim/clock.h>
#include <qvsim/pci.h>

#include "bench.h"
#include "instructions.h"

namespace qvbench
{
namespace
{

using qv5917_driver::FirmwareDownloadTarget;
using qv5917_driver::TMX9RegMaps;

constexpr uint64_t kBothImagesBytes = 2192012 + 6692572;
// The 64-bit data words the two downloads write (each image's last word partly filled).
constexpr uint64_t kBothImagesWords = (2192012 + 7) / 8 + (6692572 + 7) / 8;

// The board with both FPGAs waiting for their images, BAR 0 mapped and the bridge-chip map set
// over it, as setup level 3 leaves them.
class LoaderBench
{
public:
   LoaderBench() : board_(std::make_shared<qvsim::board::Board>())
   {
      function_ = qvsim::board::makeBoardFunction(board_);
      const uint64_t size = function_->barSize(0);
      mapping_ = nQVOXM230_mapPhysicalToKernel(function_->barAddress(0), size, 0);
      if (mapping_ == nullptr)
      {
         return;
      }
      board_->setLogging(false);
      nQVBRALS100::tStatus status;
      regMaps_ = std::make_unique<TMX9RegMaps>(TMX9RegMaps::tWindow(mapping_, size), &dispatcher_,
                                               status);
      if (status.isFatal())
      {
         regMaps_.reset();
      }
   }
   ~LoaderBench()
   {
      regMaps_.reset();
      if (mapping_ != nullptr)
      {
         nQVOXM230_unmapPhysicalFromKernel(mapping_, 0);
      }
   }

   bool ready() const { return regMaps_ != nullptr; }
   TMX9RegMaps& regMaps() { return *regMaps_; }
   // Whether the last downloads configured both FPGAs.
   bool bothConfigured()
   {
      return board_->nonIsolatedFpga().loaded() && board_->nonIsolatedFpga().isolatedLoaded();
   }

private:
   qvsim::VirtualClockScope clock_;
   std::shared_ptr<qvsim::board::Board> board_;
   std::unique_ptr<qvsim::PciFunction> function_;
   void* mapping_ = nullptr;
   pelmok::ARMDispatcher dispatcher_;
   std::unique_ptr<TMX9RegMaps> regMaps_;
};

void downloadBothImages(benchmark::State& state)
{
   LoaderBench bench;
   if (!bench.ready())
   {
      state.SkipWithError("the map set was not built");
      return;
   }
   bool failed = false;
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         nQVBRALS100::tStatus status;
         qv5917_driver::downloadFirmware(nullptr, 0, 0, qv5917_driver::kNonIsolatedFpga,
                                         bench.regMaps(), status);
         qv5917_driver::downloadFirmware(nullptr, 0, 0, qv5917_driver::kIsolatedFpga,
                                         bench.regMaps(), status);
         failed |= status.isFatal();
      }
   }
   if (failed || !bench.bothConfigured())
   {
      state.SkipWithError("a download failed");
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBothImagesBytes));
}

void streamBothImages(benchmark::State& state)
{
   LoaderBench bench;
   qv5917_driver::FirmwareFactory factory;
   nQVBRALS100::tStatus status;
   std::unique_ptr<qv5917_driver::tFirmware> nonIsolated(
       factory.createStowlyFirmware(qv5917_driver::kNonIsolatedFpga, status));
   std::unique_ptr<qv5917_driver::tFirmware> isolated(
       factory.createStowlyFirmware(qv5917_driver::kIsolatedFpga, status));
   if (!bench.ready() || status.isFatal())
   {
      state.SkipWithError("the map set or the images were not made");
      return;
   }
   qv5917_driver::AutoFirmwareDownloader downloader(&bench.regMaps());
   {
      HeapAllocations allocations(state);
      // Per 64-bit word of the images: its data write, and its share of the status reads.
      Instructions instructions(state, "64-bit write of a firmware download",
                                static_cast<double>(kBothImagesWords));
      for (auto _ : state)
      {
         downloader.download(*nonIsolated, status);
         downloader.download(*isolated, status);
      }
   }
   if (status.isFatal() || !bench.bothConfigured())
   {
      state.SkipWithError("a download failed");
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBothImagesBytes));
}

QVBENCH_MEASURE(downloadBothImages,
                "firmware/both FPGA downloads from the embedded images (make, write, check)",
                memcpyBaseline(kBothImagesBytes))
    ->Unit(benchmark::kMillisecond);
QVBENCH_MEASURE(streamBothImages,
                "firmware/both FPGA downloads of images made beforehand (register traffic)",
                memcpyBaseline(kBothImagesBytes))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvbench
