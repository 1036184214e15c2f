#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>

#include <wexelTools/statusCodes.h>

namespace hlvdma
{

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
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   wexeltools::WEXELDMAStreamController* const stream = _controllers->getStreamController(channel);
   StreamFifoInterface* const fifo = _controllers->getStreamFifoController(channel);
   const wexeltools::tFiniteAndContinuousSGL& lists = sgl->getSGL();
   if (lists.getFinite().isEmpty() && lists.getContinuous().isEmpty())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   if (stream->isRunning() || lists.getFinite().isConnected())
   {
      QV_SET_STATUS(status, wexeltools::kStatusStreamAlreadyRunning);
      return;
   }
   cleanup.add(fifo->getCleanupOperation(), status);
   sgl->commit(status);
   stream->start(sgl->getSGL(), startFlag, status);
   cleanup.add(stream->getDMACleanupOperation(), status);
   startStreamCredits(channel, cleanup, status);
}

void DMADispatcher::stopDMA(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                            nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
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
      fifo->reset(status);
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
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   const wexeltools::tFiniteAndContinuousSGL& lists = sgl->getSGL();
   if (type == wexeltools::kSGLTypeFinite &&
       (!lists.getContinuous().isEmpty() || lists.getFinite().isConnected()))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   const bool wasEmpty = sgl->isEmpty();
   const nQVBRAL000::tUserBuffer buffer(userAddress, size);
   sgl->addTransfer(type, buffer, direction, repeatCount, status);
   if (wasEmpty && !sgl->isEmpty())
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
   wexeltools::SGLController* const sgl = _controllers->getSGLController(channel);
   if (_controllers->getStreamController(channel)->isRunning())
   {
      QV_SET_STATUS(status, wexeltools::kStatusStreamAlreadyRunning);
      return;
   }
   if (!cleanup.contains(sgl->getCleanupOperation()))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
      return;
   }
   sgl->clear(status);
   cleanup.remove(sgl->getCleanupOperation(), status);
}

void DMADispatcher::resetApplicationFifo(uint32_t channel,
                                         dravk::CleanupOperationComposite& cleanup,
                                         nQVBRALS100::tStatus& status)
{
   if (!checkChannel(channel, status))
   {
      return;
   }
   StreamCreditInterface* const credit = _controllers->getStreamCreditController(channel, status);
   if (credit != NULL)
   {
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
   StreamCreditInterface* const credit = _controllers->getStreamCreditController(channel, status);
   if (credit == NULL)
   {
      return;
   }
   credit->start(status);
   cleanup.add(credit->getCleanupOperation(), status);
}

}  // namespace hlvdma
