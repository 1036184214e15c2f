// The stream circuit of one bridge DMA channel: the part of the bridge that moves the channel's
// data to or from the FPGA side. Registers of the circuit's map (direct 32-bit accesses):
//   0x800 control/status: start writes 4, then 1 (flag true) or 2 (false), then 0x100 and
//         waits up to 100 us for bit 8 DataTransferEnable; stop writes 0x800 (0x200 with the
//         other stop request) and waits up to 500 us for bit 10 StreamCircuitResetComplete
//   0x810 additive transfer count
// The waits spin on the precise timebase (10 us doubling to 100 us) and time out with
// kStatusTransferDoneTimeout, or through the hardware-state checker when one is given. No lock:
// the stream controller serialises the calls.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/checkHardwareStateTimeoutHandler/CheckHardwareStateTimeoutHandler.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/time/time.h>
#include <wexelTools/statusCodes.h>
#include <yelt/poller/Poller.h>

namespace wexeltools
{

template <class tStreamCircuitRegMap>
class StreamCircuitController
{
public:
   typedef typename tStreamCircuitRegMap::tStreamControlStatusReg tControlStatus;
   typedef bool (tControlStatus::*tReader)(nQVBRALS100::tStatus&);

   static constexpr uint32_t kResetCode = 4;
   static constexpr uint32_t kStartWithFlagCode = 1;
   static constexpr uint32_t kStartWithoutFlagCode = 2;
   static constexpr uint32_t kEnableCode = 0x100;
   static constexpr uint32_t kStopRequest = 0x800;
   static constexpr uint32_t kAlternateStopRequest = 0x200;
   static constexpr uint32_t kDataTransferEnableBit = 0x100;
   static constexpr unsigned long kStartTimeoutMicroseconds = 100;
   static constexpr unsigned long kStopTimeoutMicroseconds = 500;

   StreamCircuitController(tStreamCircuitRegMap* map,
                           dravk::HardwareStateCheckerInterface* checker = NULL,
                           bool running = false, bool alternateStop = false)
       : _map(map), _checker(checker), _running(running), _alternateStop(alternateStop)
   {
   }
   virtual ~StreamCircuitController() {}

   virtual void start(bool flag, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (_running)
      {
         QV_SET_STATUS(status, kStatusStreamCircuitAlreadyRunning);
         return;
      }
      tControlStatus& reg = _map->StreamControlStatusReg;
      reg.writeRegister(kResetCode, status);
      reg.writeRegister(flag ? kStartWithFlagCode : kStartWithoutFlagCode, status);
      reg.writeRegister(kEnableCode, status);
      waitForStreamControlStatusRegValueTrue(&tControlStatus::readDataTransferEnable,
                                             kStartTimeoutMicroseconds, status);
      if (status.isNotFatal())
      {
         _running = true;
      }
   }

   // A circuit whose DataTransferEnable already cleared has stopped by itself: it is no longer
   // running, so the channel can be started again.
   virtual void stop(nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      tControlStatus& reg = _map->StreamControlStatusReg;
      if ((reg.readRegister(status) & kDataTransferEnableBit) == 0)
      {
         if (status.isNotFatal())
         {
            _running = false;
         }
         return;
      }
      reg.writeRegister(_alternateStop ? kAlternateStopRequest : kStopRequest, status);
      waitForStreamControlStatusRegValueTrue(&tControlStatus::readStreamCircuitResetComplete,
                                             kStopTimeoutMicroseconds, status);
      if (status.isNotFatal())
      {
         _running = false;
      }
   }

   virtual void writeStreamAdditiveTransferCount(uint32_t count, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      _map->StreamAdditiveTransferCountReg.writeRegister(count, status);
   }

   void waitForStreamControlStatusRegValueTrue(tReader reader, unsigned long timeout,
                                               nQVBRALS100::tStatus& status)
   {
      typedef nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebasePrecise>
          tTimeout;
      typedef yelt::Poller<tTimeout, uint32_t> tPoller;
      if (_checker != NULL)
      {
         dravk::CheckHardwareStateTimeoutHandler handler(
             _checker, static_cast<int32_t>(kStatusTransferDoneTimeout));
         tPoller poller(kInitialInterval, kMaximumInterval, 0, &handler);
         poller.poll(_map->StreamControlStatusReg, reader, 1, 0xFFFFFFFFu, timeout, true,
                     tPoller::kConditionEqual, status);
         return;
      }
      tPoller poller(kInitialInterval, kMaximumInterval,
                     static_cast<int32_t>(kStatusTransferDoneTimeout));
      poller.poll(_map->StreamControlStatusReg, reader, 1, 0xFFFFFFFFu, timeout, true,
                  tPoller::kConditionEqual, status);
   }

   bool isRunning() const { return _running; }

private:
   static constexpr uint64_t kInitialInterval = 10;
   static constexpr uint64_t kMaximumInterval = 100;

   tStreamCircuitRegMap* _map;
   dravk::HardwareStateCheckerInterface* _checker;
   bool _running;
   bool _alternateStop;
};

}  // namespace wexeltools
