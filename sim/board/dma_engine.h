// The bridge chip's three DMA channels with their stream circuits, and the device side of the
// streams: a producer behind each measure FIFO (channels 0 and 2, device to host) and a sink
// behind the command FIFO (channel 1, host to device).
//
// Registers of one channel window (offsets in the window; the window of channel n starts at
// DMABASE + n * 2^COREDR[19:16]):
//   0x20/0x28 doorbell and TTCSR push addresses, 0x30 N, 0x34 doorbell data: stored only
//   0x48 (64) bus address of the first link, 0x50 its bytes in use
//   0x54 CHCR: bits 0-1 link mode, 12/13/15/24-27 interrupt enables (25: progress threshold)
//   0x58 operation: 1 or 5 start (ready bit 14 at once), 2 stop, 0x2000000 arms the progress
//        threshold (the interrupt model reads progressArmed()/threshold())
//   0x60 status: channel number in bits 0-13, bit 14 ready, bit 15 list ended, bit 26
//        stopped, bit 27 error (an unreadable or malformed link, an unmapped bus address)
//   0x90 (64) progress threshold, 0xA0 (64) bytes moved since the last start
//   0x800 stream control/status: writes 4, 1 or 2, 0x100 start the circuit (bit 8
//        DataTransferEnable); 0x800 or 0x200 stop it (bit 8 clears, bit 10 reset complete)
//   0x810 additive transfer count (stored)
// A started channel walks its list (link_walker.h) while its stream circuit transfers and its
// transmit credits run: channel 1's credits are the non-isolated FPGA's 0x500 pair, channels
// 0 and 2 use the isolated words 0x1042/0x1043 and 0x1044/0x1045 (status bit 17 stream
// stopped, set at reset, control bit 16 start and 17 stop strobes): a producer or the sink
// moves nothing until the driver starts its credits. Each transfer entry is one run of bytes moved with one copy through the simulated
// IOMMU. A list ends after a link without successor; a ring runs until stopped; headers are
// read again on every lap.
//
// The producer of a measure channel hands out the channel's pattern (stream_pattern.h) from
// offset 0; a reset of the channel's measure FIFO (control bit 24) starts it again at 0.
// The sink of channel 1 records the bytes that arrive (up to a limit; all are counted).
//
// Bytes move on an engine thread of the board while a channel can move, and on every read of
// a transfer count. Everything runs under the board's lock but the engine thread's copies
// (dma_engine_run.cpp): a channel's stop, start or reset waits for its copy in flight. setProgressHook() gives the
// interrupt model a call after every advance of a channel's count.
//
// Knobs per channel: never ready (bit 14 never sets), never done (a stop sets no end bit),
// list error (the next link read fails with bit 27).
//
// A channel that ends in error but for the knob (a link that breaks the format, link memory
// or a transfer run not mapped for the device) is a protocol violation as well
// (protocol_violations.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <board/board_lock.h>
#include <board/link_walker.h>
#include <board/register_file.h>

namespace qvsim::board
{

class NonIsolatedFpga;

namespace dma
{
constexpr unsigned kChannels = 3;
constexpr uint64_t kLinkAddress = 0x48;
constexpr uint64_t kLinkSize = 0x50;
constexpr uint64_t kControl = 0x54;
constexpr uint64_t kOperation = 0x58;
constexpr uint64_t kStatus = 0x60;
constexpr uint64_t kThreshold = 0x90;
constexpr uint64_t kTransferCount = 0xA0;
constexpr uint64_t kStreamControlStatus = 0x800;
constexpr uint64_t kAdditiveCount = 0x810;

constexpr uint32_t kOpStart = 0x1;
constexpr uint32_t kOpStop = 0x2;
constexpr uint32_t kOpArmProgress = 0x2000000;
constexpr uint32_t kStatusReady = 1u << 14;
constexpr uint32_t kStatusListEnd = 1u << 15;
constexpr uint32_t kStatusStopped = 1u << 26;
constexpr uint32_t kStatusError = 1u << 27;
constexpr uint32_t kChannelNumberMask = 0x3FFF;
constexpr uint32_t kDataTransferEnable = 1u << 8;
constexpr uint32_t kResetComplete = 1u << 10;

// Isolated addresses of the transmit-credit words of channels 0 and 2.
constexpr uint16_t kIsoCreditStatus[kChannels] = {0x1042, 0, 0x1044};
constexpr uint16_t kIsoCreditControl[kChannels] = {0x1043, 0, 0x1045};
constexpr uint32_t kCreditStart = 1u << 16;
constexpr uint32_t kCreditStop = 1u << 17;
constexpr uint32_t kCreditStopped = 1u << 17;
}  // namespace dma

class DmaEngine
{
public:
   using ProgressHook = std::function<void(unsigned channel, uint64_t count)>;

   DmaEngine(BoardLock& lock, NonIsolatedFpga& niso);
   ~DmaEngine();
   DmaEngine(const DmaEngine&) = delete;
   DmaEngine& operator=(const DmaEngine&) = delete;

   // Defines the channel's registers in its window's register file.
   void attach(unsigned channel, RegisterFile& window);

   // Knobs.
   void setNeverReady(unsigned channel, bool on);
   void setNeverDone(unsigned channel, bool on);
   void setListError(unsigned channel, bool on);
   // Off: bytes move only through pump() and transfer-count reads (default on).
   void setAutoRun(bool on);
   // Off: a read of the transfer count only reads it, so that with the engine off bytes move
   // only through pump() (default on: the read moves up to 256 KiB first).
   void setCountReadsMove(bool on) { countReadsMove_ = on; }

   // State, under the board's lock.
   uint64_t transferCount(unsigned channel) const;
   uint32_t status(unsigned channel) const;
   bool walking(unsigned channel) const;
   bool transferring(unsigned channel) const;  // the stream circuit's DataTransferEnable
   bool creditsRunning(unsigned channel) const;
   uint64_t threshold(unsigned channel) const;
   uint32_t control(unsigned channel) const;
   bool progressArmed(unsigned channel) const;
   void disarmProgress(unsigned channel);
   std::string lastError(unsigned channel) const;
   uint64_t starts(unsigned channel) const;
   void setProgressHook(ProgressHook hook);

   // Channel 1's sink: the bytes recorded (at most the limit, default 64 MiB), all counted.
   std::vector<uint8_t> sinkBytes() const;
   uint64_t sinkCount() const;
   void setSinkLimit(uint64_t bytes);
   void clearSink();

   // Moves up to `budget` bytes on each channel that can move; the bytes moved.
   uint64_t pump(uint64_t budget);

   // Every channel stopped and cleared, knobs off, sink emptied.
   void reset();

private:
   struct Channel;

   void operationWritten(unsigned channel, uint32_t op);
   void circuitWritten(unsigned channel, Register& reg, uint32_t code);
   void start(Channel& c);
   void stop(Channel& c);
   void end(Channel& c, uint32_t bit, const std::string& error = "");
   bool loadLink(Channel& c, uint64_t address, uint32_t size);
   uint64_t step(Channel& c, uint64_t budget);
   bool move(Channel& c, uint64_t busAddress, uint64_t size);
   void restartProducerOnFifoReset(Channel& c);
   void kick();
   void runLoop();
   // One batch of the engine thread; the bytes moved (0: nothing to move).
   uint64_t runBatch();
   // The engine thread's batch: planned and committed under the board's lock, copied outside.
   bool planBatch();
   void copyBatch();
   uint64_t commitBatch();
   // Under the board's lock: waits for a batch in flight to be copied and commits it.
   void settle();
   void defineIsolatedCredits();

   BoardLock& lock_;
   NonIsolatedFpga& niso_;
   std::vector<std::unique_ptr<Channel>> channels_;
   ProgressHook hook_;
   std::vector<uint8_t> sink_;
   uint64_t sinkCount_ = 0;
   uint64_t sinkLimit_ = 64ull << 20;
   std::vector<uint8_t> scratch_;
   std::vector<uint8_t> copyScratch_;  // the engine thread's, past the sink's limit
   bool planning_ = false;             // a step records runs instead of copying

   std::mutex flightMutex_;
   std::condition_variable flightDone_;
   bool batchInFlight_ = false;
   bool batchCopied_ = false;

   std::atomic<bool> autoRun_{true};
   std::atomic<bool> countReadsMove_{true};
   std::mutex wakeMutex_;
   std::condition_variable wake_;
   bool kicked_ = false;
   bool quit_ = false;
   std::thread thread_;
};

}  // namespace qvsim::board
