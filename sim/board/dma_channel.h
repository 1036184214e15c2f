// The state of one channel of the DMA engine (dma_engine.h), shared by its two source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <board/dma_engine.h>
#include <board/link_walker.h>
#include <board/register_file.h>

namespace qvsim::board
{

// Measure FIFO of each device-to-host channel (NonIsolatedFpga::fifo index).
constexpr unsigned kMeasureFifo[dma::kChannels] = {0, 1, 2};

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

   // Under the engine's lock (count also read without it).
   bool walking = false;
   Link link;
   size_t entry = 0;
   uint64_t entryOffset = 0;
   std::atomic<uint64_t> count{0};
   uint32_t statusBits = 0;
   uint64_t produced = 0;
   uint64_t fifoResets = 0;
   bool armed = false;  // under the board's lock only
   uint64_t starts = 0;  // changed under both locks
   std::string error;

   bool neverReady = false;
   bool neverDone = false;
   bool listError = false;

   uint32_t status() const { return statusBits; }
   void setStatus(uint32_t v) { statusBits = v; }
};

}  // namespace qvsim::board
