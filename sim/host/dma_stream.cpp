/*
 * Streams one finite buffer from the device and checks its contents. A user buffer is mapped,
 * queued on the channel, filled by the DMA while the transfer count is polled, and then compared
 * with the producer's pattern. A failed queueing or start skips the steps up to the end of the
 * polling, but the stop, the comparison and the clean-up run in every case. The buffer stays
 * mapped until the transfer that points into it has been cleared.
 */
#include "dma_stream.h"

#include <string>
#include <vector>

#include <board/stream_pattern.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/usermem.h>

namespace host
{

namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kChannel = 0;
constexpr uint32_t kFiniteList = 0;
// Bounds the polling, so a stream that stalls ends in a failed check and not in an endless loop.
constexpr int kMaxPolls = 100000;

}  // namespace

bool streamChannelZero(qvsim::Loader& loader, qvsim::SessionId session,
                       qvsim::board::Board& board, uint64_t bytes, Checks& checks)
{
   qvsim::UserSpace& user = loader.userSpace();
   const uint64_t buffer = user.map(bytes);

   calls::wexelTools_addTransferFromDevice_In add{};
   add.dmaChannel = kChannel;
   add.transferKind = kFiniteList;
   add.dataAddress = buffer;
   add.byteCount = bytes;
   bool ok = checks.expect(step<calls::wexelTools_addTransferFromDevice_Out>(
                               loader, session, "wexelTools_addTransferFromDevice",
                               calls::kCode_wexelTools_addTransferFromDevice, add, nullptr,
                               std::to_string(bytes) + " bytes, finite list") == kSuccess,
                           "addTransferFromDevice failed");

   calls::wexelTools_startDMA_In start{};
   start.dmaChannel = kChannel;
   start.argument1 = 1;
   // Testing ok first keeps the channel from being started when no transfer was queued.
   ok = ok && checks.expect(step<calls::wexelTools_startDMA_Out>(loader, session,
                                                                 "wexelTools_startDMA",
                                                                 calls::kCode_wexelTools_startDMA,
                                                                 start) == kSuccess,
                            "startDMA failed");

   calls::wexelTools_getTransferCount_In countIn{};
   countIn.dmaChannel = kChannel;
   uint64_t moved = 0;
   int polls = 0;
   // The count is a running total, so it is assigned and not added up. A reply without an output
   // block reads as 0 and is polled again. If ok is false the loop is not entered, and the line
   // below reports 0 polls and 0 bytes.
   for (; ok && polls < kMaxPolls && moved < bytes; ++polls)
   {
      moved = call<calls::wexelTools_getTransferCount_Out>(
                  loader, session, calls::kCode_wexelTools_getTransferCount, countIn)
                  .out.transferCount;
   }
   line("wexelTools_getTransferCount polled " + std::to_string(polls) + " times: " +
        std::to_string(moved) + " bytes moved");
   // Equality also catches a count that went past the requested length, which ends the loop as
   // well.
   ok = ok && checks.expect(moved == bytes, "the stream did not move every byte");

   calls::wexelTools_stopDMA_In stop{};
   stop.dmaChannel = kChannel;
   // A failure here is counted in checks but leaves the return value as it is.
   checks.expect(step<calls::wexelTools_stopDMA_Out>(loader, session, "wexelTools_stopDMA",
                                                     calls::kCode_wexelTools_stopDMA,
                                                     stop) == kSuccess,
                 "stopDMA failed");

   // The data is taken out of the session's user space into ordinary memory, where the pattern
   // check can walk through it.
   std::vector<uint8_t> data(bytes);
   user.read(buffer, data.data(), bytes);
   size_t bad = 0;
   const bool same = qvsim::board::matchesPattern(kChannel, 0, data.data(), data.size(), &bad);
   line(same ? "bytes checked against the producer's pattern: " + std::to_string(bytes) + " of " +
                   std::to_string(bytes) + " equal"
             : "byte " + std::to_string(bad) + " differs from the producer's pattern");
   // The check stands before && so that a mismatch is counted even when an earlier step has
   // failed.
   ok = checks.expect(same, "the streamed bytes differ from the pattern") && ok;

   calls::wexelTools_clearTransfers_In clear{};
   clear.dmaChannel = kChannel;
   checks.expect(step<calls::wexelTools_clearTransfers_Out>(loader, session,
                                                            "wexelTools_clearTransfers",
                                                            calls::kCode_wexelTools_clearTransfers,
                                                            clear) == kSuccess,
                 "clearTransfers failed");
   (void)board;
   // This comes after clearTransfers, since the queued transfer holds this address.
   user.unmap(buffer);
   return ok;
}

}  // namespace host
