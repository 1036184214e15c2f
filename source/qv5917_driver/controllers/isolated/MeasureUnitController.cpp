/*
 * Drives the measure units by setting strobe bits in control words and polling status words until
 * the hardware has followed. Public calls take the unit's mutex and then build their sequences
 * from the private arm, disarm, strobe and poll helpers. These pass one status along, so after the
 * first error the later strobes do nothing. configureMeasureUnit writes the filter settings and
 * leaves two flags per unit, from which getMeasurement chooses whether to arm the unit itself and
 * which record to wait for. Cleanup after an error needs a separate status, because the helpers
 * would skip their work on a fatal one.
 */
#include <qv5917_driver/controllers/isolated/MeasureUnitController.h>

#include <qvbral/quarks/status/statusCodes.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

typedef tIsoChannelRegMap::tMuCtrlRegType tMuCtrl;
typedef tIsoChannelRegMap::tLiveMonitorControlRegType tLiveMonitorControl;
typedef tIsoChannelRegMap::tLiveMonitorStatusRegType tLiveMonitorStatus;
typedef qv5917_regmaps::nQuelvarStateRegmap::CicFilterOrderT tFilterOrder;

// The unit number is added to this base, so units 0 to 2 take 0x300 to 0x302, directly below the
// live-monitor words, which take 0x303 to 0x305.
constexpr uint32_t kMuCtrlWord = 0x300;
constexpr uint32_t kLiveMonitorWord = 0x303;
// tMuCtrlRegType strobes.
constexpr uint32_t kArm = 1u << 0;
constexpr uint32_t kDisarm = 1u << 1;
constexpr uint32_t kForceMeasurement = 1u << 2;
constexpr uint32_t kClearOverflow = 1u << 4;
// tMuStatusRegType bits.
constexpr uint32_t kUnitArmed = 1u << 0;
constexpr uint32_t kUnitBusy = 1u << 1;
constexpr uint32_t kUnitReady = 1u << 2;
// tLiveMonitorControlRegType strobes and tLiveMonitorStatusRegType bits.
constexpr uint32_t kLiveMonitorStart = 1u << 0;
constexpr uint32_t kLiveMonitorPause = 1u << 1;
constexpr uint32_t kLiveMonitorRunning = 1u << 0;
constexpr uint32_t kLiveMonitorRecordReady = 1u << 1;
constexpr uint32_t kLiveMonitorDftRecordReady = 1u << 2;
// Field widths of the desired-state bank.
constexpr uint32_t kDownsampleRateMask = 0x1FFFFFu;
constexpr uint8_t kCoarseScalerMask = 0x3Fu;
// Instances of the desired-state bank's repeated types: the second CIC stage follows the
// three units' first stages; the measure DFT is the bank's second DFT block (0x3E-0x4F).
constexpr uint32_t kSecondStage = 3;
constexpr uint32_t kMeasureDft = 1;
// The live-monitor words of a record, in reading order (offsets from unit 0's word).
constexpr uint32_t kPointWords[6] = {0x329, 0x326, 0x336, 0x33C, 0x333, 0x339};
// The two halves of the reference frequency lie four words apart, those of the meta value below
// only three, so a low word's address cannot be derived by one common step.
constexpr uint32_t kRefFreqHighWord = 0x32C;
constexpr uint32_t kRefFreqLowWord = 0x330;
constexpr uint32_t kMetaHighWord = 0x320;
constexpr uint32_t kMetaLowWord = 0x323;

// The cast must come before the shift, since shifting a 32-bit value by 32 is undefined. A high
// word of 1 and a low word of 2 give 0x100000002.
uint64_t join(uint32_t high, uint32_t low)
{
   return static_cast<uint64_t>(high) << 32 | low;
}

}  // namespace

// The initial flags decide how getMeasurement treats a unit that has not been configured yet:
// units 1 and 2 are armed for each call, unit 1 waits for the plain record and unit 2 for the DFT
// record.
MeasureUnitController::MeasureUnitController(tIsoChannelRegMap* isoChannelRegMap,
                                             tStateRegMap* desiredState,
                                             nQVBRAL000::tMutex* registerLock,
                                             nQVBRALS100::tStatus& status)
    : _isoChannelRegMap(isoChannelRegMap),
      _desiredState(desiredState),
      _registerLock(registerLock),
      _mutexes(),
      _continuous{false, false, false},
      _dftEnabled{false, false, true},
      _poller(kPollFirstWait, kPollLongestWait, static_cast<int32_t>(kStatusMeasureUnitTimeout))
{
   QVSDBG_ASSERT(isoChannelRegMap != nullptr && desiredState != nullptr &&
                 registerLock != nullptr);
   for (nQVBRAL000::tMutex& mutex : _mutexes)
   {
      mutex.create(status);
   }
}

MeasureUnitController::~MeasureUnitController()
{
   for (nQVBRAL000::tMutex& mutex : _mutexes)
   {
      mutex.destroy();
   }
}

void MeasureUnitController::undoIfLastStart(const SessionStartUndo& undo,
                                            nQVBRALS100::tStatus& status)
{
   // The mutex covers both the test and the disarm, so no newer arm can come between them and be
   // undone by mistake. resetMeasureUnit takes the same mutex again, which works only because it
   // is recursive.
   nQVBRAL000::tMutexGuard guard(_mutexes[kMainMu]);
   if (isLastStart(undo))
   {
      resetMeasureUnit(status);
   }
}

void MeasureUnitController::armMeasureUnit(SessionStartUndo& undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutexes[kMainMu]);
   arm(kMainMu, status);
   if (status.isFatal())
   {
      // The caller's status is fatal here, and with it the disarm strobes would be skipped. The
      // local status lets them reach the hardware.
      nQVBRALS100::tLocalStatus local(status);
      disarm(kMainMu, local);
      return;
   }
   // Reached only after a successful arm and still under unit 0's mutex, so the starts are
   // numbered in the order in which the unit was armed.
   recordStart(undo);
}

void MeasureUnitController::resetMeasureUnit(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutexes[kMainMu]);
   disarm(kMainMu, status);
}

void MeasureUnitController::configureMeasureUnit(uint32_t measureUnit,
                                                 const MeasureUnitConfiguration& configuration,
                                                 bool continuous, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The range check must precede the mutex and flag accesses below, whose arrays have three
   // elements.
   if (measureUnit >= kMeasureUnitCount)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   QVSDBG_ASSERT(measureUnit != kMainMu);
   const bool dftEnabled = configuration.dftEnabled != 0;
   // writeDft targets one fixed DFT block whatever the unit, so only unit 2 may ask for it.
   QVSDBG_ASSERT(!dftEnabled || measureUnit == kIntMu);
   nQVBRAL000::tMutexGuard guard(_mutexes[measureUnit]);
   // The unit is stopped and its busy bit must clear before any filter register is touched. If
   // that wait fails, the return below leaves the old filter settings and the old flags in place.
   strobeUnit(measureUnit, kDisarm, status);
   pollUnit(measureUnit, kUnitBusy, 0, status);
   QV_RETURN_IF_FATAL(status);
   writeFilterStage(measureUnit, configuration.downsampleRate, configuration.filterOrder,
                    configuration.coarseScaler, configuration.fineScaler, status);
   _continuous[measureUnit] = continuous;
   _dftEnabled[measureUnit] = dftEnabled;
   if (dftEnabled)
   {
      // For unit 2 the second stage has index 3 + 2 = 5. Without the DFT, the second stage and the
      // DFT registers keep their earlier contents.
      writeFilterStage(kSecondStage + measureUnit, configuration.dftDownsampleRate,
                       configuration.dftFilterOrder, configuration.dftCoarseScaler,
                       configuration.dftFineScaler, status);
      writeDft(configuration, status);
   }
   // A continuous unit gets 0 points per record and a single-shot unit gets 1.
   _desiredState->MuRecordConfigRegType[measureUnit].writePointsPerRecord(continuous ? 0 : 1,
                                                                          status, false);
   // Only a continuous unit is started here, and the call returns once it reports busy. Any other
   // unit stays disarmed until getMeasurement arms it.
   if (continuous)
   {
      strobeUnit(measureUnit, kArm, status);
      strobeUnit(measureUnit, kForceMeasurement, status);
      strobeLiveMonitor(measureUnit, kLiveMonitorStart, status);
      pollUnit(measureUnit, kUnitBusy, kUnitBusy, status);
   }
}

// Takes one record in a fixed order: get the live monitor running, wait for the record, pause,
// read, then disarm or restart. The unit's mutex is held throughout, so a configuration change
// cannot fall between the wait and the read.
MeasurementRecord MeasureUnitController::getMeasurement(uint32_t measureUnit,
                                                        nQVBRALS100::tStatus& status)
{
   const MeasurementRecord none = {};
   QV_RETURN_VALUE_IF_FATAL(status, none);
   if (measureUnit >= kMeasureUnitCount)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return none;
   }
   QVSDBG_ASSERT(measureUnit != kMainMu);
   nQVBRAL000::tMutexGuard guard(_mutexes[measureUnit]);
   const bool continuous = _continuous[measureUnit];
   if (!continuous)
   {
      arm(measureUnit, status);
      strobeLiveMonitor(measureUnit, kLiveMonitorStart, status);
   }
   pollLiveMonitor(measureUnit, kLiveMonitorRunning, status);
   // On the DFT path the measurement is forced here, once the live monitor is running, and the
   // wait is for the DFT bit. The other path sends no force strobe and waits for the plain record
   // bit.
   if (_dftEnabled[measureUnit])
   {
      strobeUnit(measureUnit, kForceMeasurement, status);
      pollLiveMonitor(measureUnit, kLiveMonitorDftRecordReady, status);
   }
   else
   {
      pollLiveMonitor(measureUnit, kLiveMonitorRecordReady, status);
   }
   // The record is read as ten separate registers, so the monitor is paused before the first read
   // and, for a continuous unit, started again only after the last.
   strobeLiveMonitor(measureUnit, kLiveMonitorPause, status);
   const MeasurementRecord record = readRecord(measureUnit, status);
   if (!continuous)
   {
      // The disarm has to run even when a wait or read above failed, so that a single-shot unit is
      // not left armed; with the caller's fatal status it would be skipped.
      nQVBRALS100::tLocalStatus local(status);
      disarm(measureUnit, local);
   }
   else
   {
      strobeLiveMonitor(measureUnit, kLiveMonitorStart, status);
   }
   // After an error the record may hold words from reads that failed, so it is replaced as a
   // whole.
   return status.isFatal() ? none : record;
}

void MeasureUnitController::arm(uint32_t unit, nQVBRALS100::tStatus& status)
{
   strobeUnit(unit, kArm, status);
   pollUnit(unit, kUnitReady, kUnitReady, status);
   // The trigger mux is armed only for unit 0, and only after the unit has reported ready. If the
   // poll timed out, the mux stays untouched.
   if (unit == kMainMu && status.isNotFatal())
   {
      nQVBRAL000::tMutexGuard registers(*_registerLock);
      tIsoChannelRegMap::tOccurrenceMuxConfigRegType& mux =
          _isoChannelRegMap->OccurrenceMuxConfigRegType_0x186;
      // Both strobes are set in the soft copy first, so the single flush clears the old latches
      // and arms the mux together.
      mux.setOccurrenceMuxClearAllLatchStb(true);
      mux.setOccurrenceArmMuxStb(true);
      mux.flush(status, false);
   }
}

// Works in the reverse order of arm: for unit 0 the trigger mux is shut off before the unit
// itself. The overflow is cleared last, after the armed bit has gone, and is not cleared when that
// wait times out.
void MeasureUnitController::disarm(uint32_t unit, nQVBRALS100::tStatus& status)
{
   if (unit == kMainMu)
   {
      nQVBRAL000::tMutexGuard registers(*_registerLock);
      _isoChannelRegMap->OccurrenceMuxConfigRegType_0x186.writeOccurrenceDisarmMuxStb(true, status,
                                                                                      false);
   }
   strobeUnit(unit, kDisarm, status);
   pollUnit(unit, kUnitArmed, 0, status);
   strobeUnit(unit, kClearOverflow, status);
}

// Waits until the masked status equals the expected value, so it can wait for a bit to be set or
// cleared. With the busy mask 0x2, a status of 0x5 meets an expected 0, and 0x7 meets an expected
// 0x2. The poller takes the expected value before the mask, the opposite of this method's order.
void MeasureUnitController::pollUnit(uint32_t unit, uint32_t mask, uint32_t expected,
                                     nQVBRALS100::tStatus& status)
{
   LockedStatusRead read = {_isoChannelRegMap->MuStatusRegTypeAt(kMuCtrlWord + unit),
                            _registerLock};
   _poller.poll(read, &LockedStatusRead::read, expected, mask, kUnitTimeout, true,
                tIsolatedPoller::kConditionEqual, status);
}

// The lock covers one register read and is released when this returns, so other users of the
// register lock are not held up while the poller sleeps between reads.
uint32_t MeasureUnitController::LockedStatusRead::read(nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutexGuard registers(*lock);
   return reg->readRegister(status);
}

// Waits for bits to become set, as the mask is also the expected value. Its limit is 200000 us,
// against 500 us for a unit's own status, since it also covers the time until a record is ready.
void MeasureUnitController::pollLiveMonitor(uint32_t unit, uint32_t mask,
                                            nQVBRALS100::tStatus& status)
{
   _poller.poll(*_isoChannelRegMap->LiveMonitorStatusRegTypeAt(kLiveMonitorWord + unit),
                &tLiveMonitorStatus::readRegister, mask, mask, kRecordTimeout, true,
                tIsolatedPoller::kConditionEqual, status);
}

void MeasureUnitController::strobeUnit(uint32_t unit, uint32_t bits, nQVBRALS100::tStatus& status)
{
   // This early return lets callers chain strobes and polls without testing the status after each
   // one.
   QV_RETURN_IF_FATAL(status);
   tMuCtrl& control = *_isoChannelRegMap->MuCtrlRegTypeAt(kMuCtrlWord + unit);
   // The new bits are added to the soft copy, so the other bits it holds go out in the same write.
   control.setRegister(control.getRegister() | bits);
   control.flush(status, false);
}

void MeasureUnitController::strobeLiveMonitor(uint32_t unit, uint32_t bits,
                                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tLiveMonitorControl& control = *_isoChannelRegMap->LiveMonitorControlRegTypeAt(kLiveMonitorWord + unit);
   control.setRegister(control.getRegister() | bits);
   control.flush(status, false);
}

// Serves both filter stages through one index: 0 to 2 are the units' first stages, 3 to 5 their
// second. Oversized values are cut, not refused: a rate of 0x200000 becomes 0 under the 21-bit
// mask, and a coarse scaler of 0x45 becomes 0x05 under the 6-bit mask.
void MeasureUnitController::writeFilterStage(uint32_t stage, uint32_t downsampleRate,
                                             uint8_t filterOrder, uint8_t coarseScaler,
                                             uint32_t fineScaler, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tStateRegMap::tCicFilterConfigRegT& config = _desiredState->CicFilterConfigRegT[stage];
   config.setDownsampleRate(downsampleRate & kDownsampleRateMask);
   config.setFilterOrder(static_cast<tFilterOrder>(filterOrder));
   // Rate and order share one register and go out together. This write is forced even when the
   // soft copy has not changed, unlike those of the two scalers below.
   config.flush(status, true);
   _desiredState->CicFilterCoarseScalerConfigRegT[stage].writeCicFilterCoarseScaler(
       coarseScaler & kCoarseScalerMask, status, false);
   _desiredState->CicFilterFineScalerConfigRegT[stage].writeRegister(fineScaler, status, false);
}

// Spreads the DFT settings over the bank's registers, with each 64-bit value split into a high and
// a low word. An aperture of 0x100000002 is written as high word 1 and low word 2.
void MeasureUnitController::writeDft(const MeasureUnitConfiguration& configuration,
                                     nQVBRALS100::tStatus& status)
{
   tStateRegMap& bank = *_desiredState;
   const uint64_t phase = configuration.dftFractionalPhaseOffset;
   const uint64_t aperture = configuration.dftAperture;
   bank.MeasureDftFractionalPhaseOffsetHighRegType[kMeasureDft].writeRegister(
       static_cast<uint32_t>(phase >> 32), status, false);
   bank.MeasureDftFractionalPhaseOffsetLowRegType[kMeasureDft].writeRegister(
       static_cast<uint32_t>(phase), status, false);
   bank.MeasureDftReferenceFractionalScalerRegType[kMeasureDft].writeRegister(
       configuration.dftReferenceFractionalScaler, status, false);
   bank.MeasureDftApertureHighRegType[kMeasureDft].writeRegister(
       static_cast<uint32_t>(aperture >> 32), status, false);
   bank.MeasureDftApertureLowRegType[kMeasureDft].writeRegister(static_cast<uint32_t>(aperture),
                                                                status, false);
   bank.MeasureDftCoarseScalerRegType[kMeasureDft].writeMeasureDftCoarseScaler(
       configuration.dftCoarseScaler2 & kCoarseScalerMask, status, false);
   bank.MeasureDftReFineScalerRegType[kMeasureDft].writeRegister(configuration.dftReFineScaler,
                                                                 status, false);
   bank.MeasureDftImFineScalerRegType[kMeasureDft].writeRegister(configuration.dftImFineScaler,
                                                                 status, false);
}

// Reads the ten words without testing the status in between; getMeasurement checks it afterwards
// and discards the record on an error.
MeasurementRecord MeasureUnitController::readRecord(uint32_t unit, nQVBRALS100::tStatus& status)
{
   MeasurementRecord record = {};
   tIsoChannelRegMap& map = *_isoChannelRegMap;
   for (uint32_t i = 0; i < 6; ++i)
   {
      // The table order fixes the meaning of each slot in the record, so it must not be sorted by
      // address. For unit 2 the first point comes from 0x329 + 2 = 0x32B and the fourth from
      // 0x33E.
      record.points[i] = map.LiveMonitorPointRegTypeAt(kPointWords[i] + unit)->readRegister(status);
   }
   // For unit 1 the high half comes from 0x32D and the low half from 0x331.
   const uint32_t refHigh = map.LiveMonitorRefFreqRegTypeAt(kRefFreqHighWord + unit)->readRegister(status);
   const uint32_t refLow = map.LiveMonitorRefFreqRegTypeAt(kRefFreqLowWord + unit)->readRegister(status);
   const uint32_t metaHigh = map.LiveMonitorMetaHiRegTypeAt(kMetaHighWord + unit)->readRegister(status);
   const uint32_t metaLow = map.LiveMonitorMetaLoRegTypeAt(kMetaLowWord + unit)->readRegister(status);
   record.referenceFrequency = join(refHigh, refLow);
   record.meta = join(metaHigh, metaLow);
   return record;
}

}  // namespace qv5917_driver
