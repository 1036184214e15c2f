// Board device operations: the DMA calls of the wexelTools group.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>
#include <wexelTools/TransferDirection.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ DMA

uint64_t QuelvarDevice::wexelTools_getTransferCount_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   return dispatcher == NULL ? 0 : dispatcher->getTransferCount(dmaChannel, status);
}

void QuelvarDevice::wexelTools_writeStreamAdditiveTransferCount_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t count,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->writeStreamAdditiveTransferCount(dmaChannel, count, status);
   }
}

void QuelvarDevice::wexelTools_clearTransfers_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->clearTransfers(
          dmaChannel, *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
   }
}

void QuelvarDevice::wexelTools_stopDMA_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->stopDMA(dmaChannel, *sessionOf(eventDescriptor)->getCleanupOperationComposite(),
                          status);
   }
}

void QuelvarDevice::wexelTools_startDMA_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint8_t flag,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->startDMA(dmaChannel, flag != 0,
                           *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
   }
}

void QuelvarDevice::wexelTools_addTransferFromDevice_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->addTransfer(dmaChannel, transferKind, dataAddress, byteCount,
                              wexeltools::transferDirectionDeviceToHost, 1,
                              *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
   }
}

void QuelvarDevice::wexelTools_addTransferToDevice_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, uint32_t repeat, nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dispatcher->addTransfer(dmaChannel, transferKind, dataAddress, byteCount,
                              wexeltools::transferDirectionHostToDevice, repeat,
                              *sessionOf(eventDescriptor)->getCleanupOperationComposite(), status);
   }
}

void QuelvarDevice::wexelTools_clearApplicationFIFO_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   hlvdma::DMADispatcher* const dispatcher = dmaDispatcher(status);
   if (dispatcher != NULL)
   {
      dravk::CleanupOperationComposite& cleanup =
          *sessionOf(eventDescriptor)->getCleanupOperationComposite();
      dispatcher->resetApplicationFifo(dmaChannel, cleanup, status);
      dispatcher->startStreamCredits(dmaChannel, cleanup, status);
   }
}

void QuelvarDevice::wexelTools_waitUntilBytesTransferred_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    uint64_t referenceCount, uint32_t byteCount, uint32_t timeout, uint8_t* timedOut,
    nQVBRALS100::tStatus& status)
{
   checkDMAChannel(eventDescriptor, dmaChannel, status);
   helperPtr->waitUntilBytesTransferred(dmaChannel, referenceCount, byteCount, timeout, timedOut,
                                        status);
}

void QuelvarDevice::wexelTools_cancelWaitUntilBytesTransferred_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   checkDMAChannel(eventDescriptor, dmaChannel, status);
   if (status.isNotFatal())
   {
      helperPtr->cancelWaitUntilBytesTransferred(dmaChannel);
   }
}

}  // namespace qv5917_driver
