// One channel of the board's DMA engine (dma_engine.h): its registers, where its list walk
// stands, and the batch the engine thread moves for it off the board's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <board/dma_engine.h>
#include <board/link_walker.h>
#include <board/register_file.h>

namespace qvsim::board
{

namespace dma
{
// Measure FIFO of each device-to-host channel (NonIsolatedFpga::fifo index).
constexpr unsigned kMeasureFifo[kChannels] = {0, 1, 2};
}  // namespace dma

struct DmaEngine::Channel
{
   unsigned number = 0;
   bool deviceToHost = true;
   Register* linkLow = nullptr;
   Register* linkHigh = nullptr;
   Register* linkSize = nullptr;
   Register* control = nullptr;
   Register* statusReg = nullptr;
   Register* thresholdLow = nullptr;
   Register* thresholdHigh = nullptr;
   Register* countLow = nullptr;
   Register* countHigh = nullptr;
   Register* circuit = nullptr;

   bool walking = false;
   Link link;
   size_t entry = 0;
   uint64_t entryOffset = 0;
   uint64_t count = 0;
   uint64_t produced = 0;
   uint64_t fifoResets = 0;
   bool armed = false;
   uint64_t starts = 0;
   std::string error;

   bool neverReady = false;
   bool neverDone = false;
   bool listError = false;

   // The batch in flight: the walk has passed its runs, but its bytes count (and the end the
   // walk reached shows) only once they are copied and the batch committed.
   struct Run
   {
      uint64_t bus = 0;
      const uint8_t* source = nullptr;  // device to host: the producer's bytes
      uint64_t sinkOffset = 0;          // host to device: where in the sink, or kPastSinkLimit
      uint64_t size = 0;
   };
   static constexpr uint64_t kPastSinkLimit = ~0ull;
   std::vector<Run> runs;
   bool inFlight = false;
   uint64_t producedBefore = 0;
   uint64_t sinkBefore = 0;
   uint32_t pendingEnd = 0;  // the status bit the walk reached, shown at the commit
   std::string pendingError;
   // Written by the copy, read by the commit.
   uint64_t copied = 0;
   uint64_t copiedToSink = 0;
   bool copyFailed = false;

   uint32_t status() const { return static_cast<uint32_t>(statusReg->value()); }
   void setStatus(uint32_t v) { statusReg->setValue(v); }
};

}  // namespace qvsim::board
