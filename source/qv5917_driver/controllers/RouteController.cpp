/*
 * Switches trigger lines between output and input, with PXI lines in the non-isolated map and GPIO
 * lines in the isolated one. PXI methods take the line number itself, while GPIO methods take a
 * mux register ID and translate it to a line. The stored auxiliary words choose a GPIO line's
 * output mode and polarity, but they are read only when the line is enabled, so
 * setAuxiliaryIoConfig must come before enableGpioTrigLine to affect it.
 */
#include <qv5917_driver/controllers/RouteController.h>

#include <dravk_Utilities/statusCodes.h>
#include <qv5917_driver_codegen/TriggerMuxTables.h>
#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/poller/Poller.h>

namespace qv5917_driver
{

namespace
{

using namespace qv5917_regmaps::nQuelvarIsoFpgaRegMap;
using qv5917_regmaps::nQuelvarNisoFpgaRegMap::kPxiTrigDirectionIn;
using qv5917_regmaps::nQuelvarNisoFpgaRegMap::kPxiTrigDirectionOut;

// The stable-bit wait reads the monotonic counter, whose resolution is far below the
// 5 microsecond budget, and sleeps between reads.
typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise> >
    tStablePoller;

// The bit serves as both mask and expected value in the poll. The unsigned literal keeps the shift
// into bit 31 well defined, giving 0x80000000.
constexpr uint32_t kGpioTrigDirectionStableBit = 1u << 31;

}  // namespace

// The initial and maximum poll sleeps are equal, so the wait between reads starts at its ceiling
// of one microsecond.
RouteController::RouteController(tNisoFpgaRegMap* nisoFpgaRegMap, tIsoFpgaRegMap* isoFpgaRegMap)
    : _nisoFpgaRegMap(nisoFpgaRegMap),
      _isoFpgaRegMap(isoFpgaRegMap),
      _pollInitialSleepUs(1),
      _pollMaximumSleepUs(1),
      _pollTimeoutCode(static_cast<int32_t>(dravk::kStatusHardwareFault)),
      _pollTimeoutHandler(nullptr)
{
   for (uint32_t line = 0; line < kGpioLineCount; ++line)
   {
      _auxiliaryIoConfig[line] = kDefaultOutputModeWord;
      _auxiliaryIoConfig[kGpioLineCount + line] = kDefaultPolarityWord;
   }
}

RouteController::tNisoFpgaRegMap::tPxiTrigConfigRegType* RouteController::pxiConfig(uint32_t line)
{
   // The line indexes the register array directly, so callers must keep it in range.
   QVSDBG_ASSERT_MSG(line < kPxiTriggerMuxCount, "PXI trigger line outside 0 to 8");
   return &_nisoFpgaRegMap->PxiTrigConfigRegType[line];
}

void RouteController::enablePxiTrigLine(uint32_t line, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tNisoFpgaRegMap::tPxiTrigConfigRegType* const config = pxiConfig(line);
   // Direction and pulse duration go out in one flush, so the line does not become an output with
   // an old duration.
   config->setPxiTrigDirection(kPxiTrigDirectionOut);
   config->setPxiTrigOutPulseDuration(kPxiOutPulseDuration);
   config->flush(status, false);
}

void RouteController::disablePxiTrigLine(uint32_t line, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tNisoFpgaRegMap::tPxiTrigConfigRegType* const config = pxiConfig(line);
   // The pulse duration is left alone, because enabling the line sets it again.
   config->setPxiTrigDirection(kPxiTrigDirectionIn);
   config->flush(status, false);
}

void RouteController::enableGpioTrigLine(uint32_t muxRegisterId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const int32_t line = gpioTriggerLineOfMux(muxRegisterId);
   // A negative line means the mux drives no GPIO line. The call then returns with the registers
   // and the status unchanged.
   if (line < 0)
   {
      return;
   }
   // The mode is written before the direction, so the line already has its output mode when it
   // turns outward. The default word selects mode 2 and any other value selects mode 3.
   tIsoFpgaRegMap::tGpioModeRegT& mode = _isoFpgaRegMap->GpioModeRegT[line];
   mode.setGpioOutputMode(_auxiliaryIoConfig[line] == kDefaultOutputModeWord ? kGpioOutputMode2
                                                                             : kGpioOutputMode3);
   mode.flush(status, false);

   tIsoFpgaRegMap::tGpioTrigConfigRegType& config = _isoFpgaRegMap->GpioTrigConfigRegType[line];
   // Any word other than the default inverts the output, so the word acts as a flag and its exact
   // value does not matter.
   config.setInvertGpioTrigOutPolarity(_auxiliaryIoConfig[kGpioLineCount + line] !=
                                       kDefaultPolarityWord);
   config.setGpioTrigDirection(kGpioTrigDirectionOut);
   config.setGpioTrigOutPulseDuration(kGpioOutPulseDuration);
   config.flush(status, false);

   tStablePoller poller(_pollInitialSleepUs, _pollMaximumSleepUs, _pollTimeoutCode,
                        _pollTimeoutHandler);
   // Rereads the register just written until bit 31 is set, so the caller returns with a settled
   // direction. If the time limit passes first, the poller is given the hardware-fault code to
   // report.
   poller.poll(config, &tIsoFpgaRegMap::tGpioTrigConfigRegType::readRegister,
               kGpioTrigDirectionStableBit, kGpioTrigDirectionStableBit, kGpioStableTimeoutUs,
               true, tStablePoller::kConditionAllSet, status);
}

void RouteController::disableGpioTrigLine(uint32_t muxRegisterId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const int32_t line = gpioTriggerLineOfMux(muxRegisterId);
   if (line < 0)
   {
      return;
   }
   // Undoes enabling in reverse: the line becomes an input first, and only then does its output
   // mode go back to mode 0. There is no wait for the stable bit here.
   tIsoFpgaRegMap::tGpioTrigConfigRegType& config = _isoFpgaRegMap->GpioTrigConfigRegType[line];
   config.setGpioTrigDirection(kGpioTrigDirectionIn);
   config.flush(status, false);
   tIsoFpgaRegMap::tGpioModeRegT& mode = _isoFpgaRegMap->GpioModeRegT[line];
   mode.setGpioOutputMode(kGpioOutputMode0);
   mode.flush(status, false);
}

// The caller must supply at least kAuxiliaryIoConfigWords words. Nothing is written to the
// hardware, so lines already enabled keep their mode and polarity until they are enabled again.
void RouteController::setAuxiliaryIoConfig(const uint32_t* configuration,
                                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint32_t word = 0; word < kAuxiliaryIoConfigWords; ++word)
   {
      // The words are copied, so the caller's array need not outlive the call.
      _auxiliaryIoConfig[word] = configuration[word];
   }
}

}  // namespace qv5917_driver
