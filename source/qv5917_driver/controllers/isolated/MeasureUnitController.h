// The measure unit controller of the isolated channel: arms and disarms the main measure unit
// (unit 0, kMainMu) for a session, and configures and reads single live-monitor records of
// units 1 and 2 (unit 2, kIntMu, starts with its DFT path enabled).
//
// Registers (channel words of the isolated-channel map, u the unit):
//   0x300+u  `tMuCtrlRegType`: bit 0 arm, bit 1 disarm, bit 2 force measurement, bit 4 clear
//            overflow (strobes); `tMuStatusRegType` on the read side: bits 0-2 polled
//   0x303+u  `tLiveMonitorControlRegType`: bit 0 start, bit 1 pause (strobes);
//            `tLiveMonitorStatusRegType` on the read side: bit 0 running, bit 1 record ready,
//            bit 2 DFT record ready
//   0x320+u .. 0x33C+u  the live monitor's meta, point and reference-frequency words
//   0x186    the main-measure trigger mux: clear-all-latches, arm and disarm strobes
// and of the desired-state bank: the record configuration 0xE8+u, the first CIC stage
// 0xEE+u/0xF1+u/0xF4+u, the second 0xF7+u/0xFA+u/0xFD+u, the measure DFT 0x3E-0x4F.
//
// Arm u:    arm strobe; poll status bit 2 set (500 us); u = 0: clear-all and arm strobes of
//           the trigger mux in one write.
// Disarm u: u = 0: disarm strobe of the trigger mux; disarm strobe; poll status bit 0 clear
//           (500 us); clear-overflow strobe.
// Polls: sleeps from 10 us doubling to 1000 us, one last read after the time-out, then
// kStatusMeasureUnitTimeout. Every step runs only on a clean status.
//
// armMeasureUnit arms unit 0 and, when that failed, disarms it with a status of its own (the first
// error stays); an arm that succeeded is numbered and makes the session's SessionStartUndo its
// owner (see there), whose undo disarms unit 0 while no arm came after it. resetMeasureUnit disarms
// unit 0. configureMeasureUnit and getMeasurement serve units 1 and 2: unit 0 is asserted (the call
// layer refuses it), a unit above 2 is refused with kStatusInvalidParameter and touches nothing.
// getMeasurement of a unit configured non-continuous arms it, starts the live monitor, waits for
// the record, pauses, reads the ten words and disarms it again (also after a failure, with a status
// of its own); of a continuous unit it only waits, pauses, reads and restarts the live monitor. A
// failed call answers an all-zero record.
//
// Each unit has its own recursive mutex; arm, reset and the undo take unit 0's (the arms are
// numbered under it). The strobes of the main-measure trigger mux are set and written under the
// lock that every writer of that word holds for it (the mailbox's): the route programmer writes the
// same soft copy when a route into the main-measure trigger is programmed. Each read of a unit's
// status in a poll holds that lock too (the measure-FIFO overflow check refreshes unit 0's status
// word). Unit 0's mutex is taken first.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/controllers/SessionStartUndo.h>
#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

// The 64-byte measure-unit configuration record as user mode passes it (little-endian).
struct MeasureUnitConfiguration
{
   uint32_t downsampleRate;
   uint8_t filterOrder;
   uint8_t coarseScaler;
   uint8_t padding0[2];
   uint32_t fineScaler;
   uint8_t dftEnabled;
   uint8_t padding1[3];
   uint32_t dftDownsampleRate;
   uint8_t dftFilterOrder;
   uint8_t dftCoarseScaler;
   uint8_t padding2[2];
   uint32_t dftFineScaler;
   uint8_t padding3[4];
   uint64_t dftAperture;
   uint64_t dftFractionalPhaseOffset;
   uint32_t dftReferenceFractionalScaler;
   uint8_t dftCoarseScaler2;
   uint8_t padding4[3];
   uint32_t dftReFineScaler;
   uint32_t dftImFineScaler;
};
static_assert(sizeof(MeasureUnitConfiguration) == 64, "the configuration record has 64 bytes");

// The 40-byte measurement record handed to user mode (little-endian).
struct MeasurementRecord
{
   uint32_t points[6];  // live-monitor points at 0x329, 0x326, 0x336, 0x33C, 0x333, 0x339 (+u)
   uint64_t referenceFrequency;  // 0x32C+u high word, 0x330+u low word
   uint64_t meta;                // 0x320+u high word, 0x323+u low word
};
static_assert(sizeof(MeasurementRecord) == 40, "the measurement record has 40 bytes");

class MeasureUnitController : public NumberedStarts
{
public:
   static constexpr uint32_t kMainMu = 0;
   static constexpr uint32_t kIntMu = 2;
   static constexpr uint32_t kMeasureUnitCount = 3;
   // Poll settings, in microseconds.
   static constexpr uint64_t kPollFirstWait = 10;
   static constexpr uint64_t kPollLongestWait = 1000;
   static constexpr uint64_t kUnitTimeout = 500;
   static constexpr uint64_t kRecordTimeout = 200000;

   // Neither map is owned; registerLock (borrowed) is the lock under which every writer of the
   // main-measure trigger mux sets it and every reader of unit 0's status refreshes it.
   // kStatusMemoryFull when a mutex cannot be created.
   MeasureUnitController(tIsoChannelRegMap* isoChannelRegMap, tStateRegMap* desiredState,
                         nQVBRAL000::tMutex* registerLock, nQVBRALS100::tStatus& status);
   ~MeasureUnitController();

   // An arm that succeeds makes `undo` the owner of the armed unit.
   void armMeasureUnit(SessionStartUndo& undo, nQVBRALS100::tStatus& status);
   void resetMeasureUnit(nQVBRALS100::tStatus& status);
   void configureMeasureUnit(uint32_t measureUnit, const MeasureUnitConfiguration& configuration,
                             bool continuous, nQVBRALS100::tStatus& status);
   MeasurementRecord getMeasurement(uint32_t measureUnit, nQVBRALS100::tStatus& status);

private:
   // The poller's read of a unit's status: the refresh holds the register lock, since the
   // measure-FIFO overflow check refreshes unit 0's soft copy too.
   struct LockedStatusRead
   {
      tIsoChannelRegMap::tMuStatusRegType* reg;
      nQVBRAL000::tMutex* lock;
      uint32_t read(nQVBRALS100::tStatus& status);
   };

   // Disarms unit 0 when `undo` made the last arm; nothing otherwise.
   void undoIfLastStart(const SessionStartUndo& undo, nQVBRALS100::tStatus& status) override;
   void arm(uint32_t unit, nQVBRALS100::tStatus& status);
   void disarm(uint32_t unit, nQVBRALS100::tStatus& status);
   void pollUnit(uint32_t unit, uint32_t mask, uint32_t expected, nQVBRALS100::tStatus& status);
   void pollLiveMonitor(uint32_t unit, uint32_t mask, nQVBRALS100::tStatus& status);
   void strobeUnit(uint32_t unit, uint32_t bits, nQVBRALS100::tStatus& status);
   void strobeLiveMonitor(uint32_t unit, uint32_t bits, nQVBRALS100::tStatus& status);
   void writeFilterStage(uint32_t stage, uint32_t downsampleRate, uint8_t filterOrder,
                         uint8_t coarseScaler, uint32_t fineScaler, nQVBRALS100::tStatus& status);
   void writeDft(const MeasureUnitConfiguration& configuration, nQVBRALS100::tStatus& status);
   MeasurementRecord readRecord(uint32_t unit, nQVBRALS100::tStatus& status);

   tIsoChannelRegMap* _isoChannelRegMap;
   tStateRegMap* _desiredState;
   nQVBRAL000::tMutex* _registerLock;
   nQVBRAL000::tMutex _mutexes[kMeasureUnitCount];
   bool _continuous[kMeasureUnitCount];
   bool _dftEnabled[kMeasureUnitCount];
   tIsolatedPoller _poller;

   MeasureUnitController(const MeasureUnitController&) = delete;
   MeasureUnitController& operator=(const MeasureUnitController&) = delete;
};

}  // namespace qv5917_driver
