// The bridge chip's interrupt block.
//
// Interrupt block (bridge registers, BAR 0 offsets):
//   0x5C mask, written as on/off pairs: bit 31/30 master on/off, 29/28 cause 0x1000000,
//        27/26 cause 0x2000000, 11/10 cause 0x800, 9/8 cause 0x200 (a 1 acts, a 0 changes
//        nothing; on and off together: off wins). The DMA cause 0x10000000 has no pair: it is
//        enabled whenever the master is on. The register reads back what was written.
//   0x60 status: bit 31 while the master is on and a cause word is queued, else 0.
//   0x68 dequeue: each read pops one cause word, with bit 30 set when more words are queued
//        behind it; 0 when the queue is empty.
// The interrupt pin follows the status bit (line mode: the level; MSI: each rise is a message).
// Cause words: a DMA channel's progress interrupt queues 0x10000000 | channel; the other
// causes are queued only while their pair is on.
// Everything runs under the board's lock. The pin's level changes under it (status bits are set
// before the level rises), and a rise wakes the interrupt thread once the access, the engine
// step or the queueCause() that raised it let the lock go (qvsim::InterruptWakeDeferral).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>
#include <qvsim/pci.h>

namespace qvsim::board
{

namespace interrupts
{
constexpr uint64_t kMask = 0x05C;
constexpr uint64_t kStatus = 0x060;
constexpr uint64_t kDequeue = 0x068;
constexpr uint32_t kMoreWords = 0x40000000u;
constexpr uint32_t kDmaCause = 0x10000000u;
constexpr uint32_t kChannelBits = 0x3FFFu;
// Bit of a DMA channel's control register (0x54) that enables its progress interrupt.
constexpr uint32_t kProgressInterruptEnable = 0x2000000u;
}  // namespace interrupts

class BridgeInterrupts
{
public:
   explicit BridgeInterrupts(BoardLock& lock) : lock_(lock) {}

   // Defines the status and dequeue registers in the bridge file and hooks the mask register.
   void attachBridge(RegisterFile& bridge);
   void connect(std::shared_ptr<InterruptPin> pin);

   // Queues a cause word (a DMA cause, or one of the four paired causes if enabled).
   void queueCause(uint32_t word);

   bool masterOn() const { return master_; }
   // The enabled causes of the four pairs (0x1000000, 0x2000000, 0x800, 0x200).
   uint32_t causeEnables() const { return causes_; }
   std::vector<uint32_t> queuedWords() const { return {queue_.begin(), queue_.end()}; }

   // Back to reset: master and causes off, queue empty, pin low.
   void reset();

private:
   void maskWritten(uint32_t value);
   uint32_t status() const;
   uint32_t dequeue();
   // Drives the pin to the status bit's level: only a change (every access that touches the
   // block would otherwise move the pin's locks), or always (a new pin).
   void updatePin(bool always = false);

   BoardLock& lock_;
   std::shared_ptr<InterruptPin> pin_;
   bool driven_ = false;  // the level last driven on pin_
   bool master_ = false;
   uint32_t causes_ = 0;
   std::deque<uint32_t> queue_;
};

}  // namespace qvsim::board
