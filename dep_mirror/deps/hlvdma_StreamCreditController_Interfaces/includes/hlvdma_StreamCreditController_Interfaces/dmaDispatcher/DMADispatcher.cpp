#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>

#include <qvsdbg/qvsdbg.h>
#include <wexelTools/statusCodes.h>

namespace hlvdma
{

namespace
{

typedef nQVBRAL000::tMutexGuard tGuard;

// Registers the undo action of a step that has just run, once. When the session's list cannot
// take it (it must grow and the allocation is refused), the action runs at once: what the step
// started would otherwise run on with nothing that the session's stop or close could end.
void registerOrUndo(dravk::CleanupOperationComposite& cleanup,
                    dravk::CleanupOperationInterface* undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   cleanup.addUnlessHeld(undo, status);
   if (status.isFatal())
   {
      nQVBRALS100::tLocalStatus local(status);
      undo->cleanup(local);
   }
}

}  // namespace

DMADispatcher::DMADispatcher(DMAControllersInterface* controllers, uint32_t channelCount,
                             nQVBRALS100::tStatus& status)
    : _controllers(controllers), _channelCount(channelCount), _channelMutexes()
{
   QVSDBG_ASSERT(channelCount <= kChannelCount);
   for (uint32_t channel = 0; channel < _channelCount; ++channel)
   {
      _channelMutexes[channel].create(status);
   }
}

DMADispatcher::~DMADispatcher()
{
   for (uint32_t channel = 0; channel < kChannelCount; ++channel)
   {
      _channelMutexes[channel].destroy();
   }
}

bool DMADispatcher::checkChannel(uint32_t channel, nQVBRALS100::tStatus& status) const
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (channel >= _channelCount)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   return true;
}

void DMADispatcher::startDMA(uint32_t channel, bool startFlag,
                             dravk::CleanupOperationComposite& cleanup,
                             nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   tGuard guard(_channelMutexes[channel]);
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   wexeltools::WEXELDMAStreamController* const stream = _controllers->getStreamController(channel);
   StreamFifoInterface* const fifo = _controllers->getStreamFifoController(channel);
   // Commits the lists and lends them to the stream, or refuses with nothing touched (the
   // lists stay lent from a start until the stop that leaves the channel idle).
   sgl->lend(status);
   QV_RETURN_IF_FATAL(status);
   // Held once: a start that fails before its stream runs leaves this action behind, and a
   // client retrying such a start must not grow the session's list with each retry.
   cleanup.addUnlessHeld(fifo->getCleanupOperation(), status);
   stream->start(sgl->getSGL(), startFlag, status);
   registerOrUndo(cleanup, stream->getDMACleanupOperation(), status);
   startStreamCredits(channel, cleanup, status);
   if (status.isFatal() && stream->giveBackUnlessRunning())
   {
      // The stream still runs on the lists: the start's own stop timed out (the channel never
      // got ready and never ended), or what failed came after the stream ran. The session keeps
      // the stream's undo action, so that its stop, cleanup call or close stops the channel
      // again and gives the lists back, as after a stop that timed out.
      nQVBRALS100::tLocalStatus local(status);
      registerOrUndo(cleanup, stream->getDMACleanupOperation(), local);
   }
}

void DMADispatcher::stopDMA(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                            nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   tGuard guard(_channelMutexes[channel]);
   wexeltools::WEXELDMAStreamController* const stream = _controllers->getStreamController(channel);
   StreamFifoInterface* const fifo = _controllers->getStreamFifoController(channel);
   StreamCreditInterface* const credit = _controllers->getStreamCreditController(channel, status);
   dravk::CleanupOperationInterface* const creditCleanup =
       credit != NULL ? credit->getCleanupOperation() : NULL;
   const bool holdsCredits = creditCleanup != NULL && cleanup.contains(creditCleanup);
   const bool holdsStream = cleanup.contains(stream->getDMACleanupOperation());
   const bool holdsFifo = cleanup.contains(fifo->getCleanupOperation());
   if (!holdsCredits && !holdsStream && !holdsFifo)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   if (holdsCredits)
   {
      credit->stop(status);
      cleanup.remove(creditCleanup, status);
   }
   if (holdsStream)
   {
      stream->stop(status);
      cleanup.remove(stream->getDMACleanupOperation(), status);
   }
   if (holdsFifo)
   {
      // Without the stream's undo action the FIFO's is that of a start that failed before its
      // stream ran: a stream that another session started on the channel since owns the FIFO
      // now (its stop resets it), and only the undo action goes.
      if (holdsStream || !_controllers->getSGLController(channel)->isLent())
      {
         fifo->reset(status);
      }
      cleanup.remove(fifo->getCleanupOperation(), status);
   }
}

void DMADispatcher::addTransfer(uint32_t channel, uint32_t type, uint64_t userAddress,
                                uint64_t size, uint32_t direction, uint32_t repeatCount,
                                dravk::CleanupOperationComposite& cleanup,
                                nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   if (size == 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
   }
   if (type > wexeltools::kSGLTypeContinuous)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   QV_RETURN_IF_FATAL(status);
   tGuard guard(_channelMutexes[channel]);
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   const nQVBRAL000::tUserBuffer buffer(userAddress, size);
   // The session that pins the first buffer owns the lists (the list controller decides
   // under its lock, so an owner's cleanup running meanwhile cannot make two owners or none).
   if (sgl->addTransfer(type, buffer, direction, repeatCount, status))
   {
      // Whatever the add reported: the pinned pages belong to this session from now on.
      nQVBRALS100::tLocalStatus local(status);
      cleanup.add(sgl->getCleanupOperation(), local);
   }
}

void DMADispatcher::writeStreamAdditiveTransferCount(uint32_t channel, uint32_t count,
                                                     nQVBRALS100::tStatus& status)
{
   if (checkChannel(channel, status))
   {
      _controllers->getStreamController(channel)->writeStreamAdditiveTransferCount(count, status);
   }
}

uint64_t DMADispatcher::getTransferCount(uint32_t channel, nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return 0;
   }
   const uint64_t count = _controllers->getStreamController(channel)->getTransferCount(status);
   return status.isFatal() ? 0 : count;
}

void DMADispatcher::clearTransfers(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                                   nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   tGuard guard(_channelMutexes[channel]);
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   if (sgl->isLent())
   {
      QV_SET_STATUS(status, wexeltools::kStatusStreamAlreadyRunning);
      return;
   }
   if (!cleanup.contains(sgl->getCleanupOperation()))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   // A channel that a raw register write started on these lists stops before they go (a stop
   // that times out refuses the clear with its code).
   _controllers->getStreamController(channel)->quiesce(false, status);
   sgl->clear(status);
   if (sgl->isEmpty())
   {
      // Every buffer was released: the session owns nothing on the channel any more.
      nQVBRALS100::tLocalStatus local(status);
      cleanup.remove(sgl->getCleanupOperation(), local);
   }
}

void DMADispatcher::resetApplicationFifo(uint32_t channel,
                                         dravk::CleanupOperationComposite& cleanup,
                                         nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   tGuard guard(_channelMutexes[channel]);
   StreamCreditInterface* const credit = _controllers->getStreamCreditController(channel, status);
   if (credit != NULL)
   {
      // Only the session whose start runs the credits may stop them: another session's clear
      // would stall that stream.
      if (!cleanup.contains(credit->getCleanupOperation()))
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
         return;
      }
      credit->stop(status);
      cleanup.remove(credit->getCleanupOperation(), status);
   }
   _controllers->getStreamFifoController(channel)->reset(status);
}

void DMADispatcher::startStreamCredits(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                                       nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   tGuard guard(_channelMutexes[channel]);
   StreamCreditInterface* const credit = _controllers->getStreamCreditController(channel, status);
   if (credit == NULL)
   {
      return;
   }
   dravk::CleanupOperationInterface* const creditCleanup = credit->getCleanupOperation();
   // The check, the start and the registration are one step for the session's cleanup list:
   // a cleanup of the session on another thread (the cleanup call) runs wholly before them and
   // has stopped the stream, or wholly after them and stops these credits with it.
   dravk::CleanupOperationComposite::tHold hold(cleanup);
   if (!cleanup.contains(_controllers->getStreamController(channel)->getDMACleanupOperation()))
   {
      // The session's stream stopped after the FIFO clear's first half (its stop or its cleanup
      // on another thread): credits would run without it, and their undo action, left with
      // this session, would stop the credits of whichever session streams on the channel next.
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   if (cleanup.contains(creditCleanup))
   {
      // A start of the session on another thread has run the credits again since then.
      return;
   }
   credit->start(status);
   registerOrUndo(cleanup, creditCleanup, status);
}

}  // namespace hlvdma
