// The non-isolated FPGA behind BAR 0 + 0x80000 (0x1400 bytes), as loaded: a register file
// with the design's own registers and the blocks it carries, each modelled in its own file:
//   0x00-0x0C  signature (kNonIsolatedFpgaSignature), build date, oldest compatible, scratch
//   0x10-0x1C  logger; 0x28 sideload; 0x2C LED control over LED status; 0x30-0x4C reserved
//   0x20/0x24  IsoComm configuration and status: a request (bits 0-1) of 1 or 2 is answered
//              with that state in status bits 0-1 (a request of 1 starts a new handshake and
//              clears status bit 8); bit 8 is answered with status bit 8 (DC-bus start-up
//              complete)
//   0x50-0x6C  transformer control, period, PWM, CMCC configuration, transformer monitor
//   0x70-0x90  nine PXI trigger configuration words (trigger_routing.h, with the isolated
//              side's trigger muxes and GPIO lines)
//   0x94, 0x260, 0x264  the board-error block (occurrence_block.h); the isolated board's and
//              the isolated channel's error blocks live in the isolated space behind the
//              mailbox (isoBoardOccurrences, isoChannelOccurrences)
//   0x98, 0x9C  scratch, channel status
//   0xC0-0xDC  the required registers of the design (signature again at 0xC0)
//   0x200-0x20C  the mailbox of the isolated FPGA (mailbox.h)
//   0x310, 0x350-0x3C8  temperature, voltage and frequency sensors (set by tests)
//   0x320-0x334  the power-monitor engine with the two INA231 monitors (power_monitor.h)
//   0x3D0/0x3D4  sensor limits
//   0x500  transmit-credit control (bit 16 start, bit 17 stop, strobes) over its status
//          (bit 17 stream stopped, set at reset); 0x504, 0x508 receive-credit control/status
//   0x1000-0x1304  the stream FIFOs (stream_fifo.h)
// The FPGA is dead until it is configured by a download of a valid image through the bridge's
// FPGA loader (port 2): until then every read of its window answers all ones and every write is
// dropped, as for an unconfigured device behind the bridge. The isolated FPGA behind the
// mailbox is dead until its image arrives on port 3: the mailbox takes an access but never
// completes it (a read never gets its response, a write never stores). A board reset (a power
// cycle) makes both dead again.
// IsoComm knobs: the isolated side stuck at handshake state 1 (a request of 2 is not
// answered), or never reporting the DC-bus start-up (bit 8).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <board/board_lock.h>
#include <board/iso_measure.h>
#include <board/mailbox.h>
#include <board/occurrence_block.h>
#include <board/power_monitor.h>
#include <board/register_file.h>
#include <board/stream_fifo.h>
#include <board/trigger_routing.h>

namespace qvsim::board
{

// The non-isolated FPGA design's signature word (0x00 and 0xC0 of its window). The driver
// compares it with its own constant; the board's tests keep the two equal.
constexpr uint32_t kNonIsolatedFpgaSignature = 0x5917A5E1u;

namespace niso
{
constexpr uint64_t kSize = 0x1400;
constexpr uint64_t kSignature = 0x00;
constexpr uint64_t kScratch = 0x0C;
constexpr uint64_t kIsoCommConfig = 0x20;
constexpr uint64_t kIsoCommStatus = 0x24;
constexpr uint64_t kTransformerControl = 0x50;
constexpr uint64_t kTransformerPeriod = 0x54;
constexpr uint64_t kTransformerPwm = 0x58;
constexpr uint64_t kPxiTrigConfig0 = 0x70;  // nine words, 4 bytes apart
constexpr uint64_t kRequiredSignature = 0xC0;
constexpr uint64_t kFpgaTemperature = 0x310;
constexpr uint64_t kVrefTempSensor = 0x368;
constexpr uint64_t kTxCreditControlStatus = 0x500;
constexpr uint64_t kRxCreditControlStatus0 = 0x504;
constexpr uint64_t kRxCreditControlStatus1 = 0x508;
constexpr uint64_t kStreamBlock0 = 0x1000;
constexpr uint64_t kStreamBlock1 = 0x1200;
constexpr uint64_t kStreamStopped = 1u << 17;
}  // namespace niso

class NonIsolatedFpga : public RegisterFile
{
public:
   // The scheduler: the board's (Bar::scheduler()), for the blocks' timed behaviour.
   NonIsolatedFpga(BoardLock& lock, EventScheduler& scheduler);

   Mailbox& mailbox() { return mailbox_; }
   PowerMonitorEngine& powerMonitor() { return powerMonitor_; }
   OccurrenceBlock& occurrences() { return occurrences_; }
   OccurrenceBlock& isoBoardOccurrences() { return isoBoardOccurrences_; }
   OccurrenceBlock& isoChannelOccurrences() { return isoChannelOccurrences_; }
   // The measuring side of the isolated FPGA behind the mailbox (iso_measure.h).
   IsolatedMeasure& isolatedMeasure() { return isolatedMeasure_; }
   // The trigger muxes, the PXI and GPIO trigger lines and the trigger firing, in this FPGA's
   // registers and the isolated space (trigger_routing.h).
   TriggerRouting& triggers() { return triggers_; }
   // 0: measure FIFO of block 0, 1: command FIFO of block 0, 2 and 3 the same of block 1.
   StreamFifo& fifo(unsigned index) { return *fifos_.at(index); }

   // Every register and block back to its reset state, the knobs off, both FPGAs dead.
   void resetAll();

   // Dead (all ones, writes dropped) until loaded.
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

   // Whether this FPGA and the isolated FPGA behind the mailbox hold their images.
   void setLoaded(bool loaded) { loaded_ = loaded; }
   bool loaded() const { return loaded_; }
   void setIsolatedLoaded(bool loaded);
   bool isolatedLoaded() const { return isolatedLoaded_; }

   void setIsoCommStuckAtState1(bool on) { isoCommStuckAtState1_ = on; }
   void setIsoCommNoDcBusStartup(bool on) { isoCommNoDcBusStartup_ = on; }

private:
   void defineOwnRegisters();

   BoardLock& lock_;
   Mailbox mailbox_;
   PowerMonitorEngine powerMonitor_;
   OccurrenceBlock occurrences_;
   OccurrenceBlock isoBoardOccurrences_;
   OccurrenceBlock isoChannelOccurrences_;
   IsolatedMeasure isolatedMeasure_;
   TriggerRouting triggers_;
   std::array<std::unique_ptr<StreamFifo>, 4> fifos_;
   bool loaded_ = false;
   bool isolatedLoaded_ = false;
   bool isoCommStuckAtState1_ = false;
   bool isoCommNoDcBusStartup_ = false;
};

}  // namespace qvsim::board
