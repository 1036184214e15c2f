/*
 * Models the measuring side of the isolated register space by hooking writes and answering through
 * the read side of the same addresses. A write hook decodes strobe bits, updates the unit,
 * monitor, logger or sequencer state, and schedules later status changes on the scheduler.
 * Scheduled events carry the generation number current when they were queued and do nothing if it
 * has moved on, which is how a disarm, pause or reset cancels them. attach() must come first,
 * because everything that touches a register goes through space_. Public setters take the board's
 * lock, while the hook handlers count on it being held already.
 */
#include <board/iso_measure.h>

#include <functional>
#include <utility>

namespace qvsim::board
{

namespace
{

// Isolated word addresses.
constexpr uint16_t kLoggerControl = 0x20;  // read side: logger status
constexpr uint16_t kLoggerConfig = 0x21;   // read side: high data word
constexpr uint16_t kLoggerLow = 0x22;      // read side: low data word
constexpr uint16_t kSequencerControl = 0x1010;
constexpr uint16_t kSequencerStatus = 0x1011;
constexpr uint16_t kCommandFifoFullness = 0x1013;
constexpr uint16_t kChannelConfig = 0x1200;  // read side: channel status
// Units take 0x1300-0x1302 and monitors follow directly at 0x1303-0x1305, so a larger kUnits would
// make the two ranges overlap.
constexpr uint16_t kUnitControl = 0x1300;    // + unit; read side: unit status
constexpr uint16_t kMonitorControl = 0x1303;  // + unit; read side: monitor status
constexpr uint16_t kChannelBase = 0x1000;

// Bits of the status words on the read side. The strobes in the write side of the same address
// have other meanings: written bit 1 disarms a unit, while status bit 1 says it is measuring.
constexpr uint32_t kUnitArmed = 1u << 0;
constexpr uint32_t kUnitMeasuring = 1u << 1;
constexpr uint32_t kUnitReady = 1u << 2;
constexpr uint32_t kUnitOverflow = 1u << 3;
constexpr uint32_t kMonitorRunning = 1u << 0;
constexpr uint32_t kMonitorRecord = 1u << 1;
constexpr uint32_t kMonitorDftRecord = 1u << 2;
constexpr uint32_t kLoggerStarted = 1u << 0;
constexpr uint32_t kLoggerSampleReady = 1u << 1;
constexpr uint32_t kEngineStopped = 1u << 0;      // channel status
constexpr uint32_t kSequencerRunning = 1u << 19;  // sequencer status

// Turns a word address into the byte offset the register file uses: 0x1300 becomes 0x4C00.
uint64_t offsetOf(uint16_t address)
{
   return 4ull * address;
}

// Adds a write hook after the one the register already has.
void chainWrite(RegisterFile& file, uint16_t address,
                std::function<void(const WriteEvent&)> hook)
{
   // The existing hook is copied out before onWrite() installs the new one, and the wrapper runs
   // it first. Attaching the same model twice would therefore handle each write twice.
   auto prior = file.at(offsetOf(address)).definition().onWrite;
   file.onWrite(offsetOf(address),
                [prior = std::move(prior), hook = std::move(hook)](Register& reg,
                                                                   const WriteEvent& event)
                {
                   if (prior)
                   {
                      prior(reg, event);
                   }
                   hook(event);
                });
}

}  // namespace

IsolatedMeasure::IsolatedMeasure(BoardLock& lock, EventScheduler& scheduler)
    : lock_(lock), scheduler_(scheduler)
{
}

// The hooks capture this, so the model has to outlive any write to the space.
void IsolatedMeasure::attach(RegisterFile& isolated)
{
   // Must be set before reset() below, which already writes status registers.
   space_ = &isolated;
   for (unsigned u = 0; u < kUnits; ++u)
   {
      chainWrite(isolated, kUnitControl + u,
                 [this, u](const WriteEvent& event) { unitWritten(u, event); });
      chainWrite(isolated, kMonitorControl + u,
                 [this, u](const WriteEvent& event) { monitorWritten(u, event); });
   }
   chainWrite(isolated, kLoggerControl,
              [this](const WriteEvent& event) { loggerControlWritten(event); });
   chainWrite(isolated, kChannelConfig,
              [this](const WriteEvent& event) { channelConfigWritten(event); });
   chainWrite(isolated, kSequencerControl,
              [this](const WriteEvent& event) { sequencerControlWritten(event); });
   reset();
}

void IsolatedMeasure::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   for (Unit& unit : units_)
   {
      // Generations are carried over and raised, not zeroed. If an event queued at generation 5
      // were still pending and the count restarted at 0, the fifth later arm or disarm would reach
      // 5 again and revive it.
      const uint64_t generation = unit.generation + 1;
      const uint64_t monitorGeneration = unit.monitorGeneration + 1;
      unit = Unit();
      unit.generation = generation;
      unit.monitorGeneration = monitorGeneration;
   }
   startArmed_ = false;
   complianceFirst_ = false;
   complianceSecond_ = false;
   loggerModulator_ = 0;
   loggerIndex_ = 0;
   // Drops a pending logger start or sample from before the reset.
   ++loggerGeneration_;
   setRunning(false);
   updateChannelStatus();
}

// Builds a sample that a test can predict from its arguments. Modulator 2, index 0 gives high word
// 0xCB000200 and low word 0x01000193 ^ 0x02000000 = 0x03000193. The high word carries only the low
// 8 index bits and so repeats every 256 samples. The product wraps at 32 bits, and the final mask
// drops modulator bits shifted above bit 31.
uint64_t IsolatedMeasure::loggerSample(uint16_t modulator, uint32_t index)
{
   const uint64_t high = 0xCB000000u | (static_cast<uint64_t>(modulator) << 8) | (index & 0xFF);
   const uint64_t low = (0x01000193u * (index + 1)) ^ (static_cast<uint64_t>(modulator) << 24);
   return high << 32 | (low & 0xFFFFFFFFu);
}

// Looked at only when an arm is written, so turning it on does not stop a ready event already
// queued. An index of 3 or more throws through at().
void IsolatedMeasure::setMeasureUnitNeverReady(unsigned unit, bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   units_.at(unit).neverReady = on;
}

void IsolatedMeasure::setLiveMonitorNeverReady(unsigned unit, bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   units_.at(unit).monitorNeverReady = on;
}

// The word is counted from the channel base: 0x320 sets the register at 0x1320.
void IsolatedMeasure::setLiveMonitorWord(uint16_t channelWord, uint32_t value)
{
   std::lock_guard<BoardLock> guard(lock_);
   setValue(kChannelBase + channelWord, value);
}

void IsolatedMeasure::setMeasureFifoOverflow(bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   setBits(kUnitControl, kUnitOverflow, on);
}

// The flags are kept in fields as well as in the register, so that updateChannelStatus() can put
// them back at any time.
void IsolatedMeasure::setCompliance(bool first, bool second)
{
   std::lock_guard<BoardLock> guard(lock_);
   complianceFirst_ = first;
   complianceSecond_ = second;
   updateChannelStatus();
}

void IsolatedMeasure::setCommandFifoFullness(uint32_t commands)
{
   std::lock_guard<BoardLock> guard(lock_);
   setValue(kCommandFifoFullness, commands);
}

bool IsolatedMeasure::sequencerRunning() const
{
   return (value(kSequencerStatus) & kSequencerRunning) != 0;
}

// Reads the field and not the status bit, which lags a disarm by kDisarmNs. The index must be
// below kUnits, as it is not checked here.
bool IsolatedMeasure::unitArmed(unsigned unit) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return units_[unit].armed;
}

void IsolatedMeasure::stopSequencer()
{
   std::lock_guard<BoardLock> guard(lock_);
   setRunning(false);
}

// Changes both status words together, since they show the same state with opposite polarity:
// stopped is bit 0 set at 0x1200 and bit 19 clear at 0x1011.
void IsolatedMeasure::setRunning(bool running)
{
   setBits(kChannelConfig, kEngineStopped, !running);
   setBits(kSequencerStatus, kSequencerRunning, running);
}

// Handles the strobes in a fixed order: disarm, arm, force, clear overflow. One write can thus
// combine them: 0x3 restarts the unit and leaves it armed, and 0x5 arms it and forces a
// measurement at once.
void IsolatedMeasure::unitWritten(unsigned u, const WriteEvent& event)
{
   Unit& unit = units_[u];
   const uint16_t status = kUnitControl + u;
   if (event.data & (1u << 1))
   {
      // Disarm: the unit stops measuring at once and reports itself disarmed a little later.
      unit.armed = false;
      // A new generation also cancels a ready event still pending from the last arm, which would
      // otherwise set ready on a disarmed unit.
      const uint64_t generation = ++unit.generation;
      setBits(status, kUnitMeasuring | kUnitReady, false);
      stopMonitor(u);
      scheduler_.after(kDisarmNs,
                       [this, u, status, generation]
                       {
                          if (units_[u].generation == generation)
                          {
                             setBits(status, kUnitArmed, false);
                          }
                       });
   }
   if (event.data & (1u << 0))
   {
      unit.armed = true;
      // Cancels the delayed clear of a recent disarm. Without this, re-arming 5 us after a disarm
      // would lose the armed bit 5 us later.
      const uint64_t generation = ++unit.generation;
      setBits(status, kUnitArmed, true);
      if (!unit.neverReady)
      {
         scheduler_.after(kArmNs,
                          [this, u, status, generation]
                          {
                             if (units_[u].generation == generation)
                             {
                                setBits(status, kUnitReady, true);
                             }
                          });
      }
   }
   // Needs the unit armed but not ready. On an unarmed unit the strobe is ignored.
   if ((event.data & (1u << 2)) && unit.armed)
   {
      setBits(status, kUnitMeasuring, true);
      // A DFT record is scheduled only if the monitor runs at this moment. A monitor that starts
      // later does not get one from this measurement.
      if (unit.monitorRunning)
      {
         const uint64_t generation = unit.monitorGeneration;
         scheduler_.after(kRecordNs,
                          [this, u, generation]
                          {
                             if (units_[u].monitorGeneration == generation)
                             {
                                setBits(kMonitorControl + u, kMonitorDftRecord, true);
                             }
                          });
      }
   }
   if (event.data & (1u << 4))
   {
      setBits(status, kUnitOverflow, false);
   }
}

// Pause is handled before start, so writing both bits clears the old record bits and starts
// afresh.
void IsolatedMeasure::monitorWritten(unsigned u, const WriteEvent& event)
{
   Unit& unit = units_[u];
   if (event.data & (1u << 1))
   {
      stopMonitor(u);
   }
   if ((event.data & (1u << 0)) && unit.armed && !unit.monitorNeverReady)
   {
      // A second start before the first takes effect replaces it, and the delay counts from the
      // later write.
      const uint64_t generation = ++unit.monitorGeneration;
      scheduler_.after(kLiveMonitorStartNs,
                       [this, u, generation]
                       {
                          if (units_[u].monitorGeneration != generation)
                          {
                             return;
                          }
                          units_[u].monitorRunning = true;
                          setBits(kMonitorControl + u, kMonitorRunning, true);
                          // The record delay is chained from the moment the monitor runs: a start
                          // at 0 shows running at 10 us and a record at 110 us. The same
                          // generation guards both steps, so a pause at 50 us cancels the record.
                          scheduler_.after(kRecordNs,
                                           [this, u, generation]
                                           {
                                              if (units_[u].monitorGeneration == generation)
                                              {
                                                 setBits(kMonitorControl + u, kMonitorRecord,
                                                         true);
                                              }
                                           });
                       });
   }
}

// Raising the generation stops pending events from setting the bits again after they are cleared
// here.
void IsolatedMeasure::stopMonitor(unsigned u)
{
   ++units_[u].monitorGeneration;
   units_[u].monitorRunning = false;
   setBits(kMonitorControl + u, kMonitorRunning | kMonitorRecord | kMonitorDftRecord, false);
}

void IsolatedMeasure::loggerControlWritten(const WriteEvent& event)
{
   // Runs before the start strobe, so one write can reset and start. It also clears the
   // sample-ready bit, so a take strobe in the same write has no effect.
   if (event.data & ((1u << 1) | (1u << 2)))
   {
      ++loggerGeneration_;
      loggerIndex_ = 0;
      setValue(kLoggerControl, 0);
      setValue(kLoggerConfig, 0);
      setValue(kLoggerLow, 0);
   }
   if (event.data & (1u << 0))
   {
      // The modulator comes from the write side of 0x21, because the read side of that address
      // holds the high data word of a sample.
      loggerModulator_ = static_cast<uint16_t>(space_->written(offsetOf(kLoggerConfig)) & 0xFFFF);
      loggerIndex_ = 0;
      const uint64_t generation = ++loggerGeneration_;
      scheduler_.after(kLoggerStartNs,
                       [this, generation]
                       {
                          if (loggerGeneration_ == generation)
                          {
                             setBits(kLoggerControl, kLoggerStarted, true);
                             loggerNextSample();
                          }
                       });
   }
   // A take counts only while a sample is ready. An early or repeated strobe neither advances the
   // index nor queues a second sample event.
   if ((event.data & (1u << 31)) && (value(kLoggerControl) & kLoggerSampleReady))
   {
      setBits(kLoggerControl, kLoggerSampleReady, false);
      ++loggerIndex_;
      loggerNextSample();
   }
}

// Queues one sample and no more. The next is queued when this one is taken, so a slow reader loses
// none and the index stays equal to the samples taken.
void IsolatedMeasure::loggerNextSample()
{
   const uint64_t generation = loggerGeneration_;
   scheduler_.after(kLoggerSampleNs,
                    [this, generation]
                    {
                       if (loggerGeneration_ != generation)
                       {
                          return;
                       }
                       const uint64_t sample = loggerSample(loggerModulator_, loggerIndex_);
                       // Both data words are in place before the ready bit is set, so a reader
                       // that sees ready finds a matching pair.
                       setValue(kLoggerConfig, static_cast<uint32_t>(sample >> 32));
                       setValue(kLoggerLow, static_cast<uint32_t>(sample));
                       setBits(kLoggerControl, kLoggerSampleReady, true);
                    });
}

// Only remembers the request. A later configuration write without bit 25 does not withdraw it.
void IsolatedMeasure::channelConfigWritten(const WriteEvent& event)
{
   if (event.data & (1u << 25))
   {
      startArmed_ = true;
   }
}

void IsolatedMeasure::sequencerControlWritten(const WriteEvent& event)
{
   if ((event.data & 1u) && startArmed_)
   {
      // The request is used up here, so each start needs a fresh bit 25 first. A start strobe
      // without one is ignored.
      startArmed_ = false;
      setRunning(true);
   }
}

// Touches bits 16 and 17 alone, leaving the stopped bit of the same word to setRunning().
void IsolatedMeasure::updateChannelStatus()
{
   setBits(kChannelConfig, 1u << 16, complianceFirst_);
   setBits(kChannelConfig, 1u << 17, complianceSecond_);
}

// Changes the value the driver reads, not the word it last wrote to that address.
void IsolatedMeasure::setBits(uint16_t address, uint32_t mask, bool on)
{
   space_->at(offsetOf(address)).setBits(mask, on);
}

uint32_t IsolatedMeasure::value(uint16_t address) const
{
   return static_cast<uint32_t>(space_->value(offsetOf(address)));
}

void IsolatedMeasure::setValue(uint16_t address, uint32_t value)
{
   space_->setValue(offsetOf(address), value);
}

}  // namespace qvsim::board
