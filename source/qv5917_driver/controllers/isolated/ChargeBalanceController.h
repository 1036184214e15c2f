// The charge-balance controller of one isolated channel: the charge-balance offsets of the
// channel's four modulators, and raw modulator samples captured through the isolated FPGA's
// logger.
//
// setChargeBalanceOffset writes `ChargeBalanceOffset` (bits 0-14 of channel word 0x120 + m)
// only when the soft copy changed.
//
// fetchChargeBalanceOffsetRawData (isolated FPGA words; every step only on a clean status):
//   1. reset: logger control 0x20 bit 1, written; then bit 2, written
//   2. set-up: logger configuration 0x21 bit 31 cleared, then bits 0-15 the selector, each
//      written when the soft copy changed; logger control bit 3 cleared and bit 0 set in one
//      write; poll the logger status (read side of 0x20) until bit 0 (started)
//   3. per sample: poll the status until bit 1 (sample ready); read 0x22 (low word), then 0x21
//      (high word); store high << 32 | low; logger control bit 31 (next sample), written
//   4. reset as in 1.
// Polls: 1000 us each, sleeps from 10 us doubling to 100 us, one last read after the time-out,
// then kStatusLoggerTimeout. After a failure the remaining samples are still filled from the
// soft copies of the two data words (the last values read), and the final reset is not made.
// The control register's strobes (bits 0-3, 31) are written every time they are reached.
//
// One recursive mutex serialises offset writes and captures.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

class ChargeBalanceController
{
public:
   static constexpr uint32_t kModulatorCount = 4;
   static constexpr uint32_t kFirstOffsetWord = 0x120;
   // Poll settings, in microseconds.
   static constexpr uint64_t kPollFirstWait = 10;
   static constexpr uint64_t kPollLongestWait = 100;
   static constexpr uint64_t kPollTimeout = 1000;
   // Logger control (write side of 0x20).
   static constexpr uint32_t kLoggerStart = 1u << 0;
   static constexpr uint32_t kLoggerResetFirst = 1u << 1;
   static constexpr uint32_t kLoggerResetSecond = 1u << 2;
   static constexpr uint32_t kLoggerStartMode = 1u << 3;
   static constexpr uint32_t kLoggerNextSample = 1u << 31;
   // Logger status (read side of 0x20).
   static constexpr uint32_t kLoggerStarted = 1u << 0;
   static constexpr uint32_t kLoggerSampleReady = 1u << 1;
   // Logger configuration (write side of 0x21).
   static constexpr uint32_t kLoggerSelectorMask = 0xFFFFu;
   static constexpr uint32_t kLoggerConfigMode = 1u << 31;

   // The map is not owned. kStatusMemoryFull when the mutex cannot be created.
   ChargeBalanceController(tIsoFpgaRegMap* isoFpgaRegMap, nQVBRALS100::tStatus& status);
   virtual ~ChargeBalanceController();

   // Modulator 0 to 3 (asserted); the value is cut to its 15 bits (value AND 0x7FFF).
   virtual void setChargeBalanceOffset(uint32_t modulator, uint32_t value,
                                       nQVBRALS100::tStatus& status);
   // Captures count samples of the modulator the selector names into samples[0..count-1].
   virtual void fetchChargeBalanceOffsetRawData(const uint16_t* selector, uint64_t* samples,
                                                uint32_t count, nQVBRALS100::tStatus& status);

private:
   void resetLogger(nQVBRALS100::tStatus& status);
   void startLogger(uint16_t selector, nQVBRALS100::tStatus& status);
   void pollLogger(uint32_t bit, nQVBRALS100::tStatus& status);
   void pulseControl(uint32_t bits, nQVBRALS100::tStatus& status);

   nQVBRAL000::tMutex _mutex;
   tIsoChannelRegMap* _isoChannelRegMap;
   tIsoFpgaRegMap* _isoFpgaRegMap;
   tIsolatedPoller _poller;

   ChargeBalanceController(const ChargeBalanceController&) = delete;
   ChargeBalanceController& operator=(const ChargeBalanceController&) = delete;
};

}  // namespace qv5917_driver
