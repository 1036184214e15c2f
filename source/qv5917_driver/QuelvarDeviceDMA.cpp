// Board device operations: the DMA calls of the wexelTools group.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ DMA

uint64_t QuelvarDevice::wexelTools_getTransferCount_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   // Takes no session, unlike the calls that start, stop or queue transfers: the services and the
   // DMA channel number are enough for reading the count.
   return Forwards::getTransferCount(*helperPtr, dmaChannel, status);
}

void QuelvarDevice::wexelTools_writeStreamAdditiveTransferCount_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t count,
    nQVBRALS100::tStatus& status)
{
   // The count is passed on as a plain 32-bit number, and again without a session.
   Forwards::writeStreamAdditiveTransferCount(*helperPtr, dmaChannel, count, status);
}

void QuelvarDevice::wexelTools_clearTransfers_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   // The session is dereferenced to make this call, so the event must belong to one. The same
   // holds for the stop, start, add and FIFO calls below.
   Forwards::clearTransfers(*helperPtr, *sessionOf(eventDescriptor), dmaChannel, status);
}

void QuelvarDevice::wexelTools_stopDMA_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   Forwards::stopDMA(*helperPtr, *sessionOf(eventDescriptor), dmaChannel, status);
}

void QuelvarDevice::wexelTools_startDMA_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint8_t flag,
    nQVBRALS100::tStatus& status)
{
   // The flag stays a byte and is not turned into a bool, so the forward sees the caller's exact
   // value.
   Forwards::startDMA(*helperPtr, *sessionOf(eventDescriptor), dmaChannel, flag, status);
}

void QuelvarDevice::wexelTools_addTransferFromDevice_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, nQVBRALS100::tStatus& status)
{
   // dataAddress is handed on as an integer along with its byte count; nothing is read or written
   // through it here.
   Forwards::addTransferFromDevice(*helperPtr, *sessionOf(eventDescriptor), dmaChannel,
                                   transferKind, dataAddress, byteCount, status);
}

void QuelvarDevice::wexelTools_addTransferToDevice_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel, uint32_t transferKind,
    uint64_t dataAddress, uint64_t byteCount, uint32_t repeat, nQVBRALS100::tStatus& status)
{
   // Compared with the direction from the device, this call has one more argument, repeat, placed
   // between byteCount and status.
   Forwards::addTransferToDevice(*helperPtr, *sessionOf(eventDescriptor), dmaChannel, transferKind,
                                 dataAddress, byteCount, repeat, status);
}

void QuelvarDevice::wexelTools_clearApplicationFIFO_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   Forwards::clearApplicationFIFO(*helperPtr, *sessionOf(eventDescriptor), dmaChannel, status);
}

void QuelvarDevice::wexelTools_waitUntilBytesTransferred_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    uint64_t referenceCount, uint32_t byteCount, uint32_t timeout, uint8_t* timedOut,
    nQVBRALS100::tStatus& status)
{
   // The channel is checked in this method, reservation included. The forward below is called
   // whatever the outcome, and learns of a refusal through the status it is given.
   checkDMAChannel(eventDescriptor, dmaChannel, status);
   Forwards::waitUntilBytesTransferred(*helperPtr, dmaChannel, referenceCount, byteCount, timeout,
                                       timedOut, status);
}

void QuelvarDevice::wexelTools_cancelWaitUntilBytesTransferred_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t dmaChannel,
    nQVBRALS100::tStatus& status)
{
   checkDMAChannel(eventDescriptor, dmaChannel, status);
   // The cancelling forward takes no status, so it could not see that the channel was refused. The
   // test has to be made here, or a cancel would go out for a channel that failed the check.
   if (status.isNotFatal())
   {
      Forwards::cancelWaitUntilBytesTransferred(*helperPtr, dmaChannel);
   }
}

}  // namespace qv5917_driver
