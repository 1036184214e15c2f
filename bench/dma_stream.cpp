// A device-to-host DMA stream on channel 0 through the ioctl road: 256 MiB into one user buffer
// mapped as 64 KiB segments (one finite list), started, polled through getTransferCount until
// the list ends, and stopped; against memcpy of the same bytes. The first pass checks every
// byte against the board's producer pattern.

#include <cstring>
#include <vector>

#include <board/stream_pattern.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/dma.h>

#include "board_session.h"
#include "bench.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint64_t kStreamBytes = 256ull << 20;
constexpr uint32_t kSegmentPages = 16;  // 64 KiB segments
constexpr uint32_t kChannel = 0;

// One pass: start, poll the count until every byte moved, stop. False on any error.
bool streamOnce(BoardSession& board)
{
   int32_t status = 0;
   calls::wexelTools_startDMA_In start{};
   start.dmaChannel = kChannel;
   start.argument1 = 1;
   callOut<calls::wexelTools_startDMA_Out>(board, calls::kCode_wexelTools_startDMA, start, &status);
   if (status != 0)
   {
      return false;
   }
   calls::wexelTools_getTransferCount_In count{};
   count.dmaChannel = kChannel;
   uint64_t moved = 0;
   while (status == 0 && moved < kStreamBytes)
   {
      moved = callOut<calls::wexelTools_getTransferCount_Out>(
                  board, calls::kCode_wexelTools_getTransferCount, count, &status)
                  .transferCount;
   }
   calls::wexelTools_stopDMA_In stop{};
   stop.dmaChannel = kChannel;
   int32_t stopStatus = 0;
   callOut<calls::wexelTools_stopDMA_Out>(board, calls::kCode_wexelTools_stopDMA, stop,
                                          &stopStatus);
   return status == 0 && stopStatus == 0 && moved == kStreamBytes;
}

void deviceToHostStream(benchmark::State& state)
{
   qvsim::dma::setPhysicalRunPages(kSegmentPages);
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   qvsim::UserSpace& user = *board.loader.sessionSpace(board.session);
   const uint64_t buffer = user.map(kStreamBytes);
   board.board->setLogging(false);
   int32_t status = 0;
   calls::wexelTools_addTransferFromDevice_In add{};
   add.dmaChannel = kChannel;
   add.transferKind = 0;
   add.dataAddress = buffer;
   add.byteCount = kStreamBytes;
   callOut<calls::wexelTools_addTransferFromDevice_Out>(
       board, calls::kCode_wexelTools_addTransferFromDevice, add, &status);
   bool ok = status == 0 && streamOnce(board);
   if (ok)
   {
      std::vector<uint8_t> bytes(kStreamBytes);
      user.read(buffer, bytes.data(), kStreamBytes);
      ok = qvsim::board::matchesPattern(kChannel, 0, bytes.data(), bytes.size());
   }
   if (!ok)
   {
      state.SkipWithError("the stream failed or its bytes differ from the pattern");
   }
   for (auto _ : state)
   {
      if (ok && !streamOnce(board))
      {
         state.SkipWithError("a stream pass failed");
         ok = false;
      }
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                           static_cast<int64_t>(kStreamBytes));
   calls::wexelTools_clearTransfers_In clear{};
   clear.dmaChannel = kChannel;
   callOut<calls::wexelTools_clearTransfers_Out>(board, calls::kCode_wexelTools_clearTransfers,
                                                 clear, &status);
   qvsim::dma::resetMachine();
}

QVBENCH_MEASURE(deviceToHostStream,
                "DMA/device-to-host stream of 256 MiB into 64 KiB segments (channel 0)",
                memcpyBaseline(kStreamBytes))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
}  // namespace qvbench
