// The application FIFO of one stream: reset strobes the control register's bit 24 (field
// writer with immediate flush) and spins until the status register's reset-complete bit 24 is
// set, 1 us doubling to 100 us, for 100 us, else kStatusTimeout. The recursive mutex is held
// for the whole handshake, so a reset from a call and one from a closing session never
// interleave. Measure FIFOs (channels 0 and 2) and the source FIFO (channel 1) differ only in
// their register types.
//
// The cleanup (a session's undo action) leaves the FIFO alone while the channel's lists are lent
// to a stream, deciding under the lists' lock so that no start lends them meanwhile: a session
// whose start failed before its stream ran keeps the FIFO's undo action, and another session's
// stream may run on the channel since; its FIFO is that stream's, whose stop resets it. A
// session's own stream was stopped before (its undo action runs first) and gave its lists back.
#pragma once

#include <stdint.h>

#include <hlvdma_StreamCreditController_Interfaces/streamControllers/StreamControllerInterfaces.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9MeasureStreams.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9SourceStreams.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvbral/quarks/time/time.h>
#include <wexelTools/dma/SGLController.h>
#include <yelt/poller/Poller.h>

namespace hlvdma
{

template <class tControlRegister, class tStatusRegister,
          tControlRegister& (tControlRegister::*kResetStrobe)(bool, nQVBRALS100::tStatus&, bool),
          bool (tStatusRegister::*kResetComplete)(nQVBRALS100::tStatus&)>
class StreamFifoController : public StreamFifoInterface, public dravk::CleanupOperationInterface
{
public:
   typedef nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebasePrecise>
       tTimeout;
   typedef yelt::Poller<tTimeout, uint32_t> tPoller;

   static constexpr uint64_t kInitialInterval = 1;
   static constexpr uint64_t kMaximumInterval = 100;
   static constexpr unsigned long kResetTimeoutMicroseconds = 100;

   // kStatusMemoryFull when the kernel mutex cannot be created. `lists` are the channel's
   // (none: the cleanup always resets).
   StreamFifoController(tControlRegister* control, tStatusRegister* statusRegister,
                        wexeltools::SGLController* lists, nQVBRALS100::tStatus& status)
       : _control(control),
         _status(statusRegister),
         _poller(kInitialInterval, kMaximumInterval,
                 static_cast<int32_t>(nQVBRALS100::kStatusTimeout)),
         _mutex(),
         _lists(lists)
   {
      _mutex.create(status);
   }
   ~StreamFifoController() override { _mutex.destroy(); }

   void reset(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      nQVBRAL000::tMutexGuard guard(_mutex);
      (_control->*kResetStrobe)(true, status, false);
      _poller.poll(*_status, kResetComplete, 1, 1, kResetTimeoutMicroseconds, true,
                   tPoller::kConditionAnySet, status);
   }
   dravk::CleanupOperationInterface* getCleanupOperation() override { return this; }
   void cleanup(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      if (_lists == NULL)
      {
         reset(status);
         return;
      }
      wexeltools::SGLController::tHold hold(*_lists);
      if (!_lists->isLent())
      {
         reset(status);
      }
   }

private:
   tControlRegister* _control;
   tStatusRegister* _status;
   tPoller _poller;
   nQVBRAL000::tMutex _mutex;
   wexeltools::SGLController* _lists;
};

typedef qv5917_regmaps::tDcCommonTmx9MeasureStreams tMeasureStreams;
typedef qv5917_regmaps::tDcCommonTmx9SourceStreams tSourceStreams;
typedef StreamFifoController<tMeasureStreams::tMeasureFifoControl,
                             tMeasureStreams::tMeasureFifoStatus,
                             &tMeasureStreams::tMeasureFifoControl::writeMF_FifoResetStb,
                             &tMeasureStreams::tMeasureFifoStatus::readMF_FifoResetComplete>
    MeasureStreamFifoController;
typedef StreamFifoController<tSourceStreams::tCommandFifoControl,
                             tSourceStreams::tCommandFifoStatus,
                             &tSourceStreams::tCommandFifoControl::writeCF_FifoResetStb,
                             &tSourceStreams::tCommandFifoStatus::readCF_FifoResetComplete>
    SourceStreamFifoController;

}  // namespace hlvdma
