/*
 * Starts, stops and queries the sequence engine through channel registers. A start checks that the
 * engine is stopped, waits if asked for the command FIFO to fill, strobes the configuration and
 * control words in that order, then records the caller's undo as owner of the run. A reset goes
 * through the dispatcher and polls until the sequencer is idle. Public operations hold the
 * controller's mutex, which must be recursive because they call one another; the shared register
 * lock is taken inside it, around each soft-copy change and its flush.
 */
#include <qv5917_driver/controllers/isolated/SequenceEngineController.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

typedef tIsoChannelRegMap::tCommandFifoFullnessReg tFullness;
typedef tIsoChannelRegMap::tSequencerStatusReg tSequencerStatus;

constexpr uint32_t kEngineStopped = 1u << 0;        // tIsoChannelStatusReg
constexpr uint32_t kConstructionPulse = 1u << 24;  // tIsoChannelConfigReg
constexpr uint32_t kStartPulse = 1u << 25;         // tIsoChannelConfigReg
constexpr uint32_t kSequencerGo = 1u << 0;         // tSequencerControlReg
constexpr uint32_t kSequencerRunning = 1u << 19;   // tSequencerStatusReg
// The poller's own time-out code: unused, the handler reports.
constexpr int32_t kHandlerReports = 0;

// The command FIFO's fullness as a flag the poller can wait for: 1 once it holds n commands.
class FullnessReached
{
public:
   FullnessReached(tFullness& fullness, uint32_t minimum) : _fullness(fullness), _minimum(minimum)
   {
   }
   uint32_t read(nQVBRALS100::tStatus& status)
   {
      // With a minimum of 3, a fullness of 2 reads as 0 and 3 or more as 1, so a bit-mask poll can
      // do a greater-or-equal test.
      return _fullness.readRegister(status) >= _minimum ? 1u : 0u;
   }

private:
   tFullness& _fullness;
   uint32_t _minimum;
};

}  // namespace

SequenceEngineController::SequenceEngineController(tIsoFpgaRegMap* isoFpgaRegMap,
                                                   dravk::HardwareStateCheckerInterface* checker,
                                                   SubroutineDispatcher* dispatcher,
                                                   nQVBRAL000::tMutex* registerLock,
                                                   nQVBRALS100::tStatus& status)
    : _isoFpgaRegMap(isoFpgaRegMap),
      _timeoutHandler(checker, static_cast<int32_t>(kStatusSequenceEngineTimeout)),
      _poller(kPollFirstWait, kPollLongestWait, kHandlerReports, &_timeoutHandler),
      _mutex(),
      _registerLock(registerLock),
      _dispatcher(dispatcher),
      _checker(checker)
{
   QVSDBG_ASSERT(isoFpgaRegMap != nullptr && checker != nullptr && dispatcher != nullptr &&
                 registerLock != nullptr);
   _mutex.create(status);
   pulse(kConstructionPulse, status);
}

SequenceEngineController::~SequenceEngineController()
{
   _mutex.destroy();
}

void SequenceEngineController::undoIfLastStart(const SessionStartUndo& undo,
                                               nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   // The test and the reset share one hold of the mutex, so no other session's start can slip in
   // between and be stopped by mistake.
   if (isLastStart(undo))
   {
      resetSequenceEngine(status);
   }
}

bool SequenceEngineController::isSequenceEngineRunning(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   nQVBRAL000::tMutexGuard guard(_mutex);
   // The bit is inverted: set means stopped. Callers must check the status before trusting the
   // result.
   return (_isoFpgaRegMap->IsoChannel.IsoChannelStatusReg.readRegister(status) & kEngineStopped) ==
          0;
}

void SequenceEngineController::startSequenceEngine(uint32_t minimumFullness, SessionStartUndo& undo,
                                                   nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (isSequenceEngineRunning(status))
   {
      _checker->checkHardwareState(status);
      // An error from the status read or the checker is kept; the general code is set only when
      // neither gave one.
      if (status.isNotFatal())
      {
         QV_SET_STATUS(status, kStatusSequenceEngineRunning);
      }
      return;
   }
   QV_RETURN_IF_FATAL(status);
   // 0x400 (1024) is accepted and 1025 refused.
   if (minimumFullness > kMaxStartThreshold)
   {
      QV_SET_STATUS(status, kStatusStartThresholdTooLarge);
      return;
   }
   if (minimumFullness != 0)
   {
      FullnessReached reached(_isoFpgaRegMap->IsoChannel.CommandFifoFullnessReg, minimumFullness);
      _poller.poll(reached, &FullnessReached::read, 1u, 1u, kStartTimeout, true,
                   tIsolatedPoller::kConditionAllSet, status);
   }
   // After a failed fullness poll this writes nothing, since pulse returns on a fatal status.
   pulse(kStartPulse, status);
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard registers(*_registerLock);
   tIsoChannelRegMap::tSequencerControlReg& control = _isoFpgaRegMap->IsoChannel.SequencerControlReg;
   control.setRegister(control.getRegister() | kSequencerGo);
   control.flush(status, false);
   QV_RETURN_IF_FATAL(status);
   // Reached only after both writes succeeded, so a failed start leaves the earlier owner in
   // place.
   recordStart(undo);
}

void SequenceEngineController::resetSequenceEngine(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   _dispatcher->runSubroutine(kStopSource, kStopSubroutine, status);
   // The dispatcher only forces the interrupt and does not wait for the program, so the falling
   // bit is what shows the stop took effect.
   _poller.poll(_isoFpgaRegMap->IsoChannel.SequencerStatusReg, &tSequencerStatus::readRegister, 0u,
                kSequencerRunning, kResetTimeout, true, tIsolatedPoller::kConditionNoneSet, status);
}

void SequenceEngineController::pulse(uint32_t bit, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard registers(*_registerLock);
   tIsoChannelRegMap::tIsoChannelConfigReg& config = _isoFpgaRegMap->IsoChannel.IsoChannelConfigReg;
   // OR-ing into the soft copy keeps the other fields; the lock stops another writer changing it
   // before the flush.
   config.setRegister(config.getRegister() | bit);
   config.flush(status, false);
}

}  // namespace qv5917_driver
