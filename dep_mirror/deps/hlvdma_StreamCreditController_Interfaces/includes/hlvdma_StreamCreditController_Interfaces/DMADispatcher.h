// The board's three DMA channels as the board device's DMA calls reach them: channel 0 device
// to host, channel 1 host to device, channel 2 device to host.
//
// Every per-channel operation first refuses a channel number of 3 or more with
// kStatusInvalidParameter and does nothing else. Every operation takes the status last and returns
// at once when it already holds an error. The composite is the calling session's list of undo
// actions, in which the channel registers (or from which it drops) the undo actions of what it
// starts.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

namespace hlvdma
{

class DMADispatcher
{
public:
   static constexpr uint32_t kChannelCount = 3;

   virtual ~DMADispatcher() {}

   // Bytes the channel has transferred.
   virtual uint64_t getTransferCount(uint32_t dmaChannel, nQVBRALS100::tStatus& status) = 0;
   // The stream circuit's additive transfer count.
   virtual void writeStreamAdditiveTransferCount(uint32_t dmaChannel, uint32_t count,
                                                 nQVBRALS100::tStatus& status) = 0;
   // Clears the scatter-gather lists and drops their undo action.
   virtual void clearTransfers(uint32_t dmaChannel, dravk::CleanupOperationComposite& cleanup,
                               nQVBRALS100::tStatus& status) = 0;
   // Stops stream credits, stream and FIFO and drops their undo actions.
   virtual void stopDMA(uint32_t dmaChannel, dravk::CleanupOperationComposite& cleanup,
                        nQVBRALS100::tStatus& status) = 0;
   // Commits the lists, starts the stream and its credits, registers their undo actions.
   virtual void startDMA(uint32_t dmaChannel, bool flag, dravk::CleanupOperationComposite& cleanup,
                         nQVBRALS100::tStatus& status) = 0;
   // Queues user memory on the channel's lists (byte count 0: kStatusBufferTooSmall; kind above 1:
   // kStatusInvalidParameter). From the device the board passes 1, 1 as the two further arguments;
   // to the device 0 and the caller's repeat value.
   virtual void addTransfer(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint32_t dmaChannel, uint32_t transferKind, uint64_t userAddress,
                            uint64_t byteCount, uint32_t argument5, uint32_t argument6,
                            dravk::CleanupOperationComposite& cleanup,
                            nQVBRALS100::tStatus& status) = 0;
   // Stops the channel's stream credits and resets its FIFO.
   virtual void resetApplicationFifo(uint32_t dmaChannel, dravk::CleanupOperationComposite& cleanup,
                                     nQVBRALS100::tStatus& status) = 0;
   // Starts the channel's stream-credit controller (when it has one), registers its undo action.
   virtual void startStreamCredits(uint32_t dmaChannel, dravk::CleanupOperationComposite& cleanup,
                                   nQVBRALS100::tStatus& status) = 0;
};

}  // namespace hlvdma
