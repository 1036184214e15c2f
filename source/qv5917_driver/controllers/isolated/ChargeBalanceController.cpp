/*
 * Writes modulator offsets and captures raw 64-bit samples by stepping the logger through reset,
 * start, wait and read. Both public calls hold the same mutex, so an offset write waits until a
 * running capture has ended. A capture passes one status through the private helpers; once it
 * turns fatal, the remaining strobes and register writes are skipped while the sample loop still
 * runs to its end.
 */
#include <qv5917_driver/controllers/isolated/ChargeBalanceController.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

// Keeps the low 15 bits, so a value of 0x8001 is written as 0x0001.
constexpr uint32_t kOffsetMask = 0x7FFFu;

}  // namespace

// The channel map is a member of the FPGA map, so both pointers depend on the one object passed
// in, which must outlive the controller.
ChargeBalanceController::ChargeBalanceController(tIsoFpgaRegMap* isoFpgaRegMap,
                                                 nQVBRALS100::tStatus& status)
    : _mutex(),
      _isoChannelRegMap(&isoFpgaRegMap->IsoChannel),
      _isoFpgaRegMap(isoFpgaRegMap),
      _poller(kPollFirstWait, kPollLongestWait, static_cast<int32_t>(kStatusLoggerTimeout))
{
   _mutex.create(status);
}

ChargeBalanceController::~ChargeBalanceController()
{
   _mutex.destroy();
}

void ChargeBalanceController::setChargeBalanceOffset(uint32_t modulator, uint32_t value,
                                                     nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT_MSG(modulator < kModulatorCount, " Invalid modulator number!");
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   // The modulator number is the distance from the first offset word: modulator 3 is written at
   // 0x120 + 3 = 0x123.
   _isoChannelRegMap->ChargeBalanceOffsetRegTAt(kFirstOffsetWord + modulator)
       ->writeChargeBalanceOffset(static_cast<uint16_t>(value & kOffsetMask), status, false);
}

void ChargeBalanceController::fetchChargeBalanceOffsetRawData(const uint16_t* selector,
                                                              uint64_t* samples, uint32_t count,
                                                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // A null sample buffer is accepted when count is 0; the logger is then still reset, started and
   // reset again.
   QVSDBG_ASSERT(selector != nullptr && (count == 0 || samples != nullptr));
   nQVBRAL000::tMutexGuard guard(_mutex);
   resetLogger(status);
   startLogger(*selector, status);
   tIsoFpgaRegMap::tLoggerDataRegT& high = _isoFpgaRegMap->LoggerDataRegT[0];
   tIsoFpgaRegMap::tLoggerDataRegT& low = _isoFpgaRegMap->LoggerDataRegT[1];
   for (uint32_t i = 0; i < count; ++i)
   {
      pollLogger(kLoggerSampleReady, status);
      low.refresh(status);
      high.refresh(status);
      // After a failure the soft copies hold the last values read.
      samples[i] = (static_cast<uint64_t>(high.getRegister()) << 32) | low.getRegister();
      // The strobe for the next sample follows the read of both halves, so the logger is not asked
      // to move on while a sample is half read. It is also given after the last sample.
      pulseControl(kLoggerNextSample, status);
   }
   resetLogger(status);
}

void ChargeBalanceController::resetLogger(nQVBRALS100::tStatus& status)
{
   pulseControl(kLoggerResetFirst, status);
   pulseControl(kLoggerResetSecond, status);
}

void ChargeBalanceController::startLogger(uint16_t selector, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tIsoFpgaRegMap::tLoggerConfigReg& config = _isoFpgaRegMap->LoggerConfigReg;
   // The mode bit is cleared in a write of its own before the selector changes. The selector has
   // 16 bits, so the OR below cannot reach the bits above the selector mask.
   config.setRegister(config.getRegister() & ~kLoggerConfigMode);
   config.flush(status, false);
   config.setRegister((config.getRegister() & ~kLoggerSelectorMask) | selector);
   config.flush(status, false);
   QV_RETURN_IF_FATAL(status);
   tIsoFpgaRegMap::tLoggerControlReg& control = _isoFpgaRegMap->LoggerControlReg;
   control.setRegister((control.getRegister() & ~kLoggerStartMode) | kLoggerStart);
   control.flush(status, true);
   pollLogger(kLoggerStarted, status);
}

void ChargeBalanceController::pollLogger(uint32_t bit, nQVBRALS100::tStatus& status)
{
   // The bit serves as both the expected value and the mask, so this helper can only wait for a
   // bit to become set.
   _poller.poll(_isoFpgaRegMap->LoggerStatusReg, &tIsoFpgaRegMap::tLoggerStatusReg::readRegister,
                bit, bit, kPollTimeout, true, tIsolatedPoller::kConditionEqual, status);
}

void ChargeBalanceController::pulseControl(uint32_t bits, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tIsoFpgaRegMap::tLoggerControlReg& control = _isoFpgaRegMap->LoggerControlReg;
   control.setRegister(control.getRegister() | bits);
   control.flush(status, true);
}

}  // namespace qv5917_driver
