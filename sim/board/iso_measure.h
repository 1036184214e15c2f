// The measuring side of the isolated FPGA, as its registers behave (isolated word addresses):
//
// Measure units u = 0..2: control 0x1300+u (write side; bit 0 arm, bit 1 disarm, bit 2 force a
// measurement, bit 4 clear the overflow, all strobes), status on its read side:
//   bit 0 armed     set by an arm, cleared kDisarmNs after a disarm
//   bit 1 measuring set by a forced measurement of an armed unit, cleared by a disarm
//   bit 2 ready     set kArmNs after an arm (never with the unit's never-ready knob), cleared by
//                   a disarm
//   bit 3 overflow  the measure FIFO overflowed (unit 0; set by a test), cleared by bit 4
// Live monitors u = 0..2: control 0x1303+u (bit 0 start, bit 1 pause, strobes), status on its
// read side: bit 0 running, set kLiveMonitorStartNs after a start of an armed unit (never with
// the monitor's never-ready knob); bit 1 a record is ready, kRecordNs after the monitor started
// running; bit 2 a DFT record is ready, kRecordNs after a forced measurement while it runs. A
// pause clears the three bits; a disarm of the unit stops its monitor. The record's words
// 0x1320-0x133E are read-only data words that a test sets (setLiveMonitorWord).
// Logger (0x20 control / status, 0x21 configuration / high data word, 0x22 low data word):
// control bits 1 and 2 reset it (stopped, no sample, sample index 0); bit 0 starts it with the
// modulator that configuration bits 0-15 select: status bit 0 (started) sets kLoggerStartNs
// later, and each sample is ready (status bit 1) kLoggerSampleNs after the start or after the
// previous sample was taken (control bit 31). The sample is loggerSample(modulator, index),
// its high word at 0x21, its low word at 0x22.
// Sequencer: a start is `tIsoChannelConfigReg` bit 25 (0x1200) followed by
// `tSequencerControlReg` bit 0 (0x1010); from then the channel status (read side of 0x1200) has
// bit 0 clear and the sequencer status (0x1011) bit 19 set, until the stop program's effect
// (stopSequencer(), or the sequencer's own event hook) sets them back; the two bits are the
// sequencer's whole running state. Channel status bit 0 reads 1 while the engine is stopped; bits 16 and 17
// are the two in-compliance flags (setCompliance). The command FIFO's fullness (0x1013) is set
// by a test (setCommandFifoFullness).
// (The software trigger overrides are the trigger routing's, trigger_routing.h.)
//
// Every method runs under the board's lock (hooks already hold it); times are on the clock
// the driver sees (scheduler.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <board/board_lock.h>
#include <board/register_file.h>
#include <board/scheduler.h>

namespace qvsim::board
{

class IsolatedMeasure
{
public:
   static constexpr uint64_t kArmNs = 20 * 1000;
   static constexpr uint64_t kDisarmNs = 10 * 1000;
   static constexpr uint64_t kLiveMonitorStartNs = 10 * 1000;
   static constexpr uint64_t kRecordNs = 100 * 1000;
   static constexpr uint64_t kLoggerStartNs = 10 * 1000;
   static constexpr uint64_t kLoggerSampleNs = 5 * 1000;
   static constexpr unsigned kUnits = 3;

   IsolatedMeasure(BoardLock& lock, EventScheduler& scheduler);

   // Hooks the registers of the isolated space (the hooks of earlier models keep running
   // first).
   void attach(RegisterFile& isolated);
   // Back to the state after power-up, the knobs off.
   void reset();

   // The logger's sample `index` of `modulator`.
   static uint64_t loggerSample(uint16_t modulator, uint32_t index);

   // Knobs and test hooks.
   void setMeasureUnitNeverReady(unsigned unit, bool on);
   void setLiveMonitorNeverReady(unsigned unit, bool on);
   void setLiveMonitorWord(uint16_t channelWord, uint32_t value);
   void setMeasureFifoOverflow(bool on);
   void setCompliance(bool first, bool second);
   void setCommandFifoFullness(uint32_t commands);
   // The sequencer runs while its status bit 19 is set (the channel status's bit 0 clear);
   // stopSequencer() is the stop program's effect.
   bool sequencerRunning() const;
   // Whether the unit is armed (a disarm clears this at once, its status bit later).
   bool unitArmed(unsigned unit) const;
   void stopSequencer();
   // The logger's samples taken since its last start.
   uint32_t loggerSamplesTaken() const { return loggerIndex_; }

private:
   struct Unit
   {
      bool armed = false;
      bool neverReady = false;
      bool monitorRunning = false;
      bool monitorNeverReady = false;
      uint64_t generation = 0;         // invalidates the unit's pending events
      uint64_t monitorGeneration = 0;  // invalidates its live monitor's pending events
   };

   void unitWritten(unsigned unit, const WriteEvent& event);
   void monitorWritten(unsigned unit, const WriteEvent& event);
   void loggerControlWritten(const WriteEvent& event);
   void channelConfigWritten(const WriteEvent& event);
   void sequencerControlWritten(const WriteEvent& event);
   void stopMonitor(unsigned unit);
   void setRunning(bool running);
   void loggerNextSample();
   void updateChannelStatus();
   void setBits(uint16_t address, uint32_t mask, bool on);
   uint32_t value(uint16_t address) const;
   void setValue(uint16_t address, uint32_t value);

   BoardLock& lock_;
   EventScheduler& scheduler_;
   RegisterFile* space_ = nullptr;
   std::array<Unit, kUnits> units_;
   bool startArmed_ = false;          // config bit 25 seen
   bool complianceFirst_ = false;
   bool complianceSecond_ = false;
   uint16_t loggerModulator_ = 0;
   uint32_t loggerIndex_ = 0;
   uint64_t loggerGeneration_ = 0;
};

}  // namespace qvsim::board
