/*
 * Models an engine that passes register reads and writes to two INA231 chips. A request arrives
 * through the write hook of the configuration register, is logged in transfers_, and raises busy
 * in the read-back register; complete() then works on the last log entry and publishes the value
 * and done. The read-back register itself holds the busy state that decides whether a request is
 * taken. attach() must run first, since it installs the hooks and sets readBack_.
 */
#include <board/power_monitor.h>

#include <cstdio>

#include <board/protocol_violations.h>

namespace qvsim::board
{

void Ina231::write(unsigned pointer, uint16_t value)
{
   // The pointer wraps to the eight registers, so 9 reaches register 1.
   pointer &= 7;
   if (pointer >= 1 && pointer <= 4)
   {
      return;
   }
   // The reset bit is not stored: after 0x8000 the configuration reads 0x4127 again.
   if (pointer == 0 && (value & 0x8000u) != 0)
   {
      reset();
      return;
   }
   registers_[pointer] = value;
}

void Ina231::reset()
{
   registers_.fill(0);
   registers_[0] = kConfigurationReset;
}

void PowerMonitorEngine::attach(RegisterFile& registers)
{
   registers.define(RegisterDefinition::word("PowerMonitorLimit", kLimit, Access::WriteOnly));
   RegisterDefinition config =
       RegisterDefinition::word("PowerMonitorConfig", kConfig, Access::WriteOnly);
   // The hooks capture this, so the engine must outlive their use by the register file.
   config.onWrite = [this](Register& reg, const WriteEvent&) { configWritten(reg); };
   registers.define(config);
   RegisterDefinition readBack =
       RegisterDefinition::word("PowerMonitorReadBack", kReadBack, Access::ReadOnly);
   readBack.onRead = [this](Register& reg) { readBackRead(reg); };
   readBack_ = &registers.define(readBack);
   for (unsigned i = 0; i < 3; ++i)
   {
      registers.define(RegisterDefinition::word("PowerMonitorMeasurement" + std::to_string(i),
                                                kMeasurement0 + 4 * i, Access::ReadOnly));
   }
}

uint16_t PowerMonitorEngine::chipRegister(unsigned device, unsigned pointer) const
{
   std::lock_guard<BoardLock> guard(lock_);
   // at() throws std::out_of_range for a device above 1.
   return chips_.at(device).read(pointer);
}

void PowerMonitorEngine::setChipRegister(unsigned device, unsigned pointer, uint16_t value)
{
   std::lock_guard<BoardLock> guard(lock_);
   chips_.at(device).set(pointer, value);
}

void PowerMonitorEngine::setBusyLongerThanAllowed(bool busy)
{
   std::lock_guard<BoardLock> guard(lock_);
   stuckBusy_ = busy;
   if (readBack_ != nullptr)
   {
      // A transfer still pending keeps busy set when the knob is turned off.
      readBack_->setBits(kBusyBit, busy || pending_);
   }
}

void PowerMonitorEngine::setNeverDone(bool never)
{
   std::lock_guard<BoardLock> guard(lock_);
   neverDone_ = never;
}

void PowerMonitorEngine::setLatency(uint64_t microseconds)
{
   std::lock_guard<BoardLock> guard(lock_);
   latencyUs_ = microseconds;
}

std::vector<PowerMonitorTransfer> PowerMonitorEngine::transfers() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return transfers_;
}

void PowerMonitorEngine::clearTransfers()
{
   std::lock_guard<BoardLock> guard(lock_);
   transfers_.clear();
}

uint64_t PowerMonitorEngine::refusals() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return refusals_;
}

void PowerMonitorEngine::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   for (Ina231& chip : chips_)
   {
      chip.reset();
   }
   stuckBusy_ = false;
   neverDone_ = false;
   latencyUs_ = 0;
   pending_ = false;
   // The completion is cancelled before the log is emptied, because complete() needs a last entry.
   if (completion_ != 0)
   {
      scheduler_.cancel(completion_);
      completion_ = 0;
   }
   transfers_.clear();
}

void PowerMonitorEngine::configWritten(Register& config)
{
   const uint64_t word = config.written();
   const bool write = (word & kWriteRequest) != 0;
   const bool read = (word & kReadRequest) != 0;
   if (!write && !read)
   {
      return;  // bits without a request are only stored
   }
   // The test uses the visible bit and not pending_, so the stuck-busy knob refuses requests even
   // when nothing is in flight. A refused request is counted but not logged.
   if ((readBack_->value() & kBusyBit) != 0)
   {
      ++refusals_;
      char what[96];
      std::snprintf(what, sizeof what, "%s request 0x%08X written while the engine was busy",
                    write ? "write" : "read", static_cast<unsigned>(word));
      reportProtocolViolation("powerMonitorEngine", what);
      return;
   }
   PowerMonitorTransfer t;
   t.write = write;
   // For example, 0x01420000 reads pointer 2 of device 1. With both request bits set, the write
   // wins.
   t.device = static_cast<unsigned>((word >> 24) & 0xF);
   t.pointer = static_cast<unsigned>((word >> 16) & 0x7);
   t.value = write ? static_cast<uint16_t>(word & 0xFFFF) : 0;
   transfers_.push_back(t);
   pending_ = true;
   // Done and the old value go as busy rises, so a poll cannot take the last result for this one:
   // 0x00204127 becomes 0x20000000.
   readBack_->setValue((readBack_->value() & ~(kDoneBit | 0xFFFFull)) | kBusyBit);
   if (neverDone_)
   {
      return;
   }
   if (latencyUs_ == 0)
   {
      complete();
      return;
   }
   completion_ = scheduler_.after(latencyUs_ * 1000,
                                  [this]
                                  {
                                     completion_ = 0;
                                     // The log may have been emptied during the latency, and
                                     // back() on an empty vector is undefined.
                                     if (pending_ && !neverDone_ && !transfers_.empty())
                                     {
                                        complete();
                                     }
                                  });
}

void PowerMonitorEngine::readBackRead(Register&)
{
   if (pending_ && neverDone_)
   {
      // The engine gave up the transfer: idle again, but no done.
      readBack_->setBits(kBusyBit, stuckBusy_);
   }
}

void PowerMonitorEngine::complete()
{
   pending_ = false;
   PowerMonitorTransfer& t = transfers_.back();
   // The low 16 bits start at zero, so a completed write leaves no value there.
   uint64_t value = readBack_->value() & ~0xFFFFull;
   if (t.device < chips_.size())
   {
      if (t.write)
      {
         chips_[t.device].write(t.pointer, t.value);
      }
      else
      {
         t.value = chips_[t.device].read(t.pointer);
      }
   }
   else if (!t.write)
   {
      t.value = 0xFFFF;
   }
   if (!t.write)
   {
      value |= t.value;
   }
   t.completed = true;
   // After a read of 0x4127, 0x20000000 becomes 0x00204127; the stuck-busy knob then adds busy
   // back beside done.
   value = (value | kDoneBit) & ~kBusyBit;
   if (stuckBusy_)
   {
      value |= kBusyBit;
   }
   readBack_->setValue(value);
}

}  // namespace qvsim::board
