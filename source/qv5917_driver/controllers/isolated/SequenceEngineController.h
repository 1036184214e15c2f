// The sequence-engine controller of the isolated channel: starts the engine once its command
// FIFO holds enough commands, stops it through the stop program, and reports whether it runs.
// A session that starts the engine leaves its own SessionStartUndo behind (see there): the
// controller numbers the starts that succeed.
//
// Registers (channel words of the isolated-channel map):
//   `tIsoChannelStatusReg` (read side of 0x200)  bit 0: 0 while the engine runs
//   `tIsoChannelConfigReg` (write side of 0x200) bit 24 pulsed at construction, bit 25 by a start
//   `tSequencerControlReg` (0x010)               bit 0 pulsed by a start, after bit 25
//   `tCommandFifoFullnessReg` (0x013)            commands waiting in the command FIFO
//   `tSequencerStatusReg` (0x011)                bit 19: set while the sequencer runs
// The pulsed bits are strobes: the map clears them from the soft copy after each write, and
// the register's other fields are written along.
//
// startSequenceEngine(n): refused while the engine runs (the hardware-state checker's error,
// else kStatusSequenceEngineRunning) and for n above kMaxStartThreshold
// (kStatusStartThresholdTooLarge), both without a write; n = 0 starts at once, otherwise the
// fullness is polled until it reaches n, for up to kStartTimeout.
// resetSequenceEngine, and the undo of the session that made the last start: the stop program
// on interrupt source 2 through the subroutine dispatcher, then a poll of bit 19 until it
// falls, for up to kResetTimeout.
// Polls: sleeps from 1 us doubling to 128 us, the remaining time taken before each read, a read
// that meets the condition succeeds even after the deadline; a time-out runs the hardware-state
// checker and, when that finds nothing, sets kStatusSequenceEngineTimeout.
//
// One recursive mutex serialises the operations; the dispatcher's mutex is taken inside it.
// The configuration and control words are set and written under the lock that every writer of
// the channel's configuration word holds for it (the mailbox's): the trigger overrides, the
// channel's error manager and the map's users by name set strobes in the same soft copy.
#pragma once

#include <stdint.h>

#include <brenicTools/SubroutineTypes.h>
#include <dravk_Utilities/checkHardwareStateTimeoutHandler/CheckHardwareStateTimeoutHandler.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/controllers/SessionStartUndo.h>
#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>
#include <qv5917_driver/dispatchers/SubroutineDispatcher.h>

namespace qv5917_driver
{

class SequenceEngineController : public NumberedStarts
{
public:
   static constexpr uint32_t kMaxStartThreshold = 0x400;
   // Poll settings, in microseconds.
   static constexpr uint64_t kPollFirstWait = 1;
   static constexpr uint64_t kPollLongestWait = 128;
   static constexpr uint64_t kStartTimeout = 10000;
   static constexpr uint64_t kResetTimeout = 50000;
   // The stop program and its interrupt source.
   static constexpr brenictools::SubroutineId kStopSubroutine = 0xB8AE1123u;
   static constexpr uint32_t kStopSource = 2;

   // Nothing is owned. kStatusMemoryFull when the mutex cannot be created; then nothing is
   // written.
   SequenceEngineController(tIsoFpgaRegMap* isoFpgaRegMap,
                            dravk::HardwareStateCheckerInterface* checker,
                            SubroutineDispatcher* dispatcher, nQVBRAL000::tMutex* registerLock,
                            nQVBRALS100::tStatus& status);
   ~SequenceEngineController();

   // A start that succeeds makes `undo` the owner of the run.
   void startSequenceEngine(uint32_t minimumFullness, SessionStartUndo& undo,
                            nQVBRALS100::tStatus& status);
   void resetSequenceEngine(nQVBRALS100::tStatus& status);
   // False on an incoming error, without an access.
   bool isSequenceEngineRunning(nQVBRALS100::tStatus& status);

private:
   // A reset when `undo` made the last start; nothing otherwise.
   void undoIfLastStart(const SessionStartUndo& undo, nQVBRALS100::tStatus& status) override;
   void pulse(uint32_t bit, nQVBRALS100::tStatus& status);

   tIsoFpgaRegMap* _isoFpgaRegMap;
   dravk::CheckHardwareStateTimeoutHandler _timeoutHandler;
   tIsolatedPoller _poller;
   nQVBRAL000::tMutex _mutex;
   nQVBRAL000::tMutex* _registerLock;
   SubroutineDispatcher* _dispatcher;
   dravk::HardwareStateCheckerInterface* _checker;

   SequenceEngineController(const SequenceEngineController&) = delete;
   SequenceEngineController& operator=(const SequenceEngineController&) = delete;
};

}  // namespace qv5917_driver
