// The power-monitor engine of the non-isolated FPGA (offsets in the non-isolated FPGA window,
// BAR 0 + 0x80000) with the two INA231 monitors behind it:
//   0x320 limit (write-only, stored)
//   0x324 configuration (write-only): bits 0-15 value to write, 16-18 INA231 register pointer,
//         19 write request, 22 read request, 24-27 device (0: the 12 V monitor, 1: the 3.3 V
//         monitor); other bits are stored only
//   0x328 read-back (read-only): bits 0-15 the value read, bit 21 done, bit 29 busy
//   0x32C, 0x330, 0x334 measurements (read-only, set by tests)
// A configuration word with a request makes the engine busy (done clear) at once; the transfer
// completes at once, or `latency` microseconds later on the board's clock: a write stores the
// value in the chip's register, a read puts it in read-back bits 0-15; then busy clears and
// done sets. A request for a device other than 0 and 1 completes reading 0xFFFF. The engine
// takes a request only while it is idle: one written while read-back bit 29 reads set is
// refused, a protocol violation (refusals(), protocol_violations.h); the transfer in flight
// goes on.
//
// An INA231 has eight 16-bit registers by pointer: 0 configuration (reset value 0x4127; a
// write with bit 15 set resets every register and clears itself), 1-4 shunt voltage, bus
// voltage, power and current (read-only, set by tests), 5 calibration, 6 mask/enable,
// 7 alert limit.
//
// Fault knobs: busy longer than allowed (busy stays set: even the idle wait before a request
// times out), never done (a request never completes; busy clears, done stays clear).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>
#include <board/scheduler.h>

namespace qvsim::board
{

class Ina231
{
public:
   static constexpr uint16_t kConfigurationReset = 0x4127;

   Ina231() { reset(); }
   uint16_t read(unsigned pointer) const { return registers_[pointer & 7]; }
   // A register write as the chip takes it (the measurement registers ignore writes).
   void write(unsigned pointer, uint16_t value);
   // Test access: sets any register as it is.
   void set(unsigned pointer, uint16_t value) { registers_[pointer & 7] = value; }
   void reset();

private:
   std::array<uint16_t, 8> registers_{};
};

struct PowerMonitorTransfer
{
   bool write = false;
   unsigned device = 0;
   unsigned pointer = 0;
   uint16_t value = 0;  // written, or read (once completed)
   bool completed = false;
};

class PowerMonitorEngine
{
public:
   static constexpr uint64_t kLimit = 0x320;
   static constexpr uint64_t kConfig = 0x324;
   static constexpr uint64_t kReadBack = 0x328;
   static constexpr uint64_t kMeasurement0 = 0x32C;
   static constexpr uint64_t kDoneBit = 1u << 21;
   static constexpr uint64_t kBusyBit = 1u << 29;
   static constexpr uint64_t kWriteRequest = 1u << 19;
   static constexpr uint64_t kReadRequest = 1u << 22;

   PowerMonitorEngine(BoardLock& lock, EventScheduler& scheduler)
       : lock_(lock), scheduler_(scheduler)
   {
   }

   void attach(RegisterFile& registers);

   // The monitor of device 0 (12 V) or 1 (3.3 V), under the board's lock.
   uint16_t chipRegister(unsigned device, unsigned pointer) const;
   void setChipRegister(unsigned device, unsigned pointer, uint16_t value);

   void setBusyLongerThanAllowed(bool busy);
   void setNeverDone(bool never);
   // How long a transfer takes from its request (0: done at once).
   void setLatency(uint64_t microseconds);

   std::vector<PowerMonitorTransfer> transfers() const;
   void clearTransfers();
   // Requests refused because the engine was busy (a reset keeps the count).
   uint64_t refusals() const;
   void reset();

private:
   void configWritten(Register& config);
   void readBackRead(Register& readBack);
   void complete();

   BoardLock& lock_;
   EventScheduler& scheduler_;
   std::array<Ina231, 2> chips_;
   Register* readBack_ = nullptr;
   bool stuckBusy_ = false;
   bool neverDone_ = false;
   uint64_t latencyUs_ = 0;
   bool pending_ = false;
   uint64_t refusals_ = 0;
   EventScheduler::Id completion_ = 0;  // the pending transfer's completion; 0: none
   std::vector<PowerMonitorTransfer> transfers_;
};

}  // namespace qvsim::board
