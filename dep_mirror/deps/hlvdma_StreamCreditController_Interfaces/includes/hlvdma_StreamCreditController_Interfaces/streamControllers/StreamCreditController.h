// Transmit credits of one stream: start strobes StartStreamStb (control bit 16), stop strobes
// StopStreamStb (bit 17) and spins until the status register's StreamStopped (bit 17) is set,
// 1 us doubling to 128 us, for 100 us, else kStatusTimeout. The strobes are the control
// register's field writers with immediate flush: a write of the whole soft copy, whose strobe
// bits then clear. No lock: the mailbox accessor serialises isolated accesses.
#pragma once

#include <stdint.h>

#include <hlvdma_StreamCreditController_Interfaces/streamControllers/StreamControllerInterfaces.h>
#include <qvbral/quarks/time/time.h>
#include <yelt/poller/Poller.h>

namespace hlvdma
{

template <class tControlRegister, class tStatusRegister>
class StreamCreditController : public StreamCreditInterface, public dravk::CleanupOperationInterface
{
public:
   typedef nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebasePrecise>
       tTimeout;
   typedef yelt::Poller<tTimeout, uint32_t> tPoller;

   static constexpr uint64_t kInitialInterval = 1;
   static constexpr uint64_t kMaximumInterval = 128;
   static constexpr unsigned long kStopTimeoutMicroseconds = 100;

   StreamCreditController(tControlRegister* control, tStatusRegister* statusRegister)
       : _control(control),
         _status(statusRegister),
         _poller(kInitialInterval, kMaximumInterval,
                 static_cast<int32_t>(nQVBRALS100::kStatusTimeout))
   {
   }
   ~StreamCreditController() override {}

   void start(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      _control->writeStartStreamStb(true, status, false);
   }
   void stop(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      _control->writeStopStreamStb(true, status, false);
      _poller.poll(*_status, &tStatusRegister::readStreamStopped, 1, 1, kStopTimeoutMicroseconds,
                   true, tPoller::kConditionAnySet, status);
   }
   dravk::CleanupOperationInterface* getCleanupOperation() override { return this; }
   void cleanup(nQVBRALS100::tStatus& status) override { stop(status); }

private:
   tControlRegister* _control;
   tStatusRegister* _status;
   tPoller _poller;
};

}  // namespace hlvdma
