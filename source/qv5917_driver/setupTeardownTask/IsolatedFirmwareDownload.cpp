/*
 * Brings up the isolated FPGA in one blocking sequence: a first request, the image download, a
 * second request, then the start-up strobe. The handshake runs over two registers of the
 * non-isolated FPGA, while the image goes through the bridge's register maps. Each step relies on
 * the state that the wait before it has confirmed, so the order is fixed.
 */
#include <qv5917_driver/setupTeardownTask/IsolatedFirmwareDownload.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <wexelTools/statusCodes.h>
#include <yelt/poller/Poller.h>

#include <qv5917_driver/controllers/NonIsolatedControllers.h>
#include <qv5917_driver/fpga/AutoFirmwareDownloader.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

namespace
{

typedef NonIsolatedControllers::tNisoFpgaRegMap tNisoFpgaRegMap;
typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebaseEfficient>, uint32_t>
    tPoller;

// Each request value is also the state awaited after it, so these constants serve both as the
// command written and as the value expected in the status register.
constexpr uint8_t kRequestFirst = 1;
constexpr uint8_t kRequestSecond = 2;
// The state sits in the low two bits and is compared apart from bit 8: a status of 0x102 gives
// 0x102 & 0x3 = 2, which is state 2 with the start-up bit set.
constexpr uint32_t kStateMask = 0x3;
constexpr uint32_t kDcBusStartupComplete = 1u << 8;

// Polls the status register until (value & mask) == expected, for 1 s; timeoutCode on a
// time-out.
void waitForStatus(tNisoFpgaRegMap::tIsoCommStatusReg& statusReg, uint32_t expected,
                   uint32_t mask, int64_t timeoutCode, nQVBRALS100::tStatus& status)
{
   // With doubling from 100 us, ten waits up to 51.2 ms add up to about 102 ms; the next would be
   // 102.4 ms and is capped at 100 ms, so the rest of the second is polled about every 100 ms.
   tPoller poller(IsolatedFirmwareDownload::kPollFirstWaitUs,
                  IsolatedFirmwareDownload::kPollMaximumWaitUs, static_cast<int32_t>(timeoutCode));
   poller.poll(statusReg, &tNisoFpgaRegMap::tIsoCommStatusReg::readRegister, expected, mask,
               IsolatedFirmwareDownload::kPollTimeoutUs, true, tPoller::kConditionEqual, status);
}

}  // namespace

IsolatedFirmwareDownload::IsolatedFirmwareDownload(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t imageAddress, uint64_t imageSize,
    FirmwareDownloadTarget target, TMX9Objects* tmx9Objects, NonIsolatedObjects* nonIsolatedObjects,
    nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   QVSDBG_ASSERT(nonIsolatedObjects != nullptr);
   QV_RETURN_IF_FATAL(status);
   NonIsolatedControllers& controllers = nonIsolatedObjects->getNonIsolatedControllers();
   tNisoFpgaRegMap::tIsoCommConfigReg& config = *controllers.getIsoCommConfigReg();
   tNisoFpgaRegMap::tIsoCommStatusReg& statusReg = *controllers.getIsoCommStatusReg();
   // Both state waits share this code, so the code alone does not tell which of the two states was
   // missing.
   const int64_t stateTimeout = NonIsolatedControllers::kHandshakeStateTimeoutCode;

   config.writeIsoCommCommand(kRequestFirst, status, false);
   waitForStatus(statusReg, kRequestFirst, kStateMask, stateTimeout, status);
   // Without state 1 the download is not attempted.
   QV_RETURN_IF_FATAL(status);

   downloadFirmware(&eventDescriptor, imageAddress, imageSize, target, tmx9Objects->getRegMaps(),
                    status);
   if (status.getCode() == wexeltools::kStatusFirmwareLoadTimeout)
   {
      // The isolated side need not report "loaded"; a bad image surfaces at the mailbox.
      status.clear();
   }
   // A load time-out was cleared just above and passes; any other fatal error ends the sequence
   // before the second request.
   QV_RETURN_IF_FATAL(status);

   config.writeIsoCommCommand(kRequestSecond, status, false);
   waitForStatus(statusReg, kRequestSecond, kStateMask, stateTimeout, status);
   config.writeIsoCommStrobe(true, status, false);
   // Expected value and mask are the same bit, so the wait ends once bit 8 is set, whatever the
   // state bits hold.
   waitForStatus(statusReg, kDcBusStartupComplete, kDcBusStartupComplete,
                 NonIsolatedControllers::kStartupCompleteTimeoutCode, status);
}

}  // namespace qv5917_driver
