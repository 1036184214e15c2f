// The board's entry point for the user-mode DMA calls: each call becomes ordered steps on one
// channel's controllers (stream, lists, FIFO, credits), and the undo actions of what it starts
// are registered in the calling session's cleanup composite, so closing the session undoes it.
//
// Every operation takes the status last and returns at once when it already holds an error; a
// channel of 3 or more gives kStatusInvalidParameter and touches nothing.
//
//   startDMA      FIFO cleanup registered (once: a session that holds it from a start that
//                 failed keeps one entry), lists committed, stream started (channel from the
//                 first link, ready wait, stream circuit), DMA cleanup registered, credits
//                 started and their cleanup registered
//   stopDMA       credits stopped, stream stopped (circuit, channel, done wait), FIFO reset,
//                 each cleanup removed
//   addTransfer   user memory pinned and appended to the finite (0) or ring (1) list; the list
//                 controller registered by the session that added its first buffer
//   clearTransfers lists emptied and buffers unpinned, the list controller's cleanup removed;
//                 a channel that a raw register write started on the lists is stopped first
//
// Refused before any controller is touched, so that no request corrupts a running stream:
//   startDMA with both lists empty                                 kStatusInvalidParameter
//   startDMA while the stream runs, or on lists already connected  kStatusStreamAlreadyRunning
//   a finite transfer after ring transfers or after connection     kStatusInvalidParameter
//   addTransfer or clearTransfers while the stream runs            kStatusStreamAlreadyRunning
//   stopDMA / clearTransfers by a session that holds none of the
//   channel's cleanups (it did not start or fill the channel)      kStatusOutOfWindow
//   clearApplicationFIFO by a session whose start does not run the
//   channel's credits (another session's stream, or none)          kStatusOutOfWindow
// stopDMA stops exactly the parts whose cleanups the session holds, so a start that failed
// half-way is undone by the same session's stopDMA (a stream or credits whose cleanup the
// session's list could not take, kStatusMemoryFull, are stopped again by the start itself, and
// a start whose own stop timed out, the stream still in progress, leaves the session the
// stream's cleanup as a stop that timed out does); the
// FIFO such a start left registered is not reset while another session's stream runs on the
// channel (nor by the session's cleanup, see StreamFifoController). The credits run only
// beside the stream of the session that holds their cleanup: the FIFO clear's second half
// (startStreamCredits) starts them only while the session still holds its stream's cleanup (else
// kStatusOutOfWindow: the session's stop or cleanup on another thread came between the two
// halves), and not again when a start of the session already did; its check, start and
// registration are one step for the session's cleanup list.
//
// The lists belong to the session that added their first buffer, and are lent to the stream
// while it runs (SGLController::lend): the owner's session cleanup then leaves them to the
// stream, whose stop clears them. Each channel has a recursive mutex under which every
// decision and step of start, stop, add, clear and the FIFO clear runs, so that two sessions'
// calls on one channel never interleave; it is taken before the controllers' own locks.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMAControllersInterface.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace hlvdma
{

class DMADispatcher
{
public:
   static constexpr uint32_t kChannelCount = 3;

   // Creates the channels' mutexes (kStatusMemoryFull when one cannot be had).
   DMADispatcher(DMAControllersInterface* controllers, uint32_t channelCount,
                 nQVBRALS100::tStatus& status);
   ~DMADispatcher();

   void startDMA(uint32_t channel, bool startFlag, dravk::CleanupOperationComposite& cleanup,
                 nQVBRALS100::tStatus& status);
   void stopDMA(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                nQVBRALS100::tStatus& status);
   // Size 0: kStatusBufferTooSmall; type above 1: kStatusInvalidParameter (the first error
   // stays). From the device: direction 1, repeat count 1; to the device: direction 0.
   void addTransfer(uint32_t channel, uint32_t type, uint64_t userAddress, uint64_t size,
                    uint32_t direction, uint32_t repeatCount,
                    dravk::CleanupOperationComposite& cleanup, nQVBRALS100::tStatus& status);
   void writeStreamAdditiveTransferCount(uint32_t channel, uint32_t count,
                                         nQVBRALS100::tStatus& status);
   // 0 when the status is or becomes fatal.
   uint64_t getTransferCount(uint32_t channel, nQVBRALS100::tStatus& status);
   void clearTransfers(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                       nQVBRALS100::tStatus& status);
   // Credits stopped (their cleanup removed), FIFO reset; stream and channel keep running.
   // Refused with nothing touched (kStatusOutOfWindow) unless this session's start runs the
   // credits.
   void resetApplicationFifo(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                             nQVBRALS100::tStatus& status);
   void startStreamCredits(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                           nQVBRALS100::tStatus& status);

private:
   bool checkChannel(uint32_t channel, nQVBRALS100::tStatus& status) const;

   DMAControllersInterface* _controllers;
   uint32_t _channelCount;
   nQVBRAL000::tMutex _channelMutexes[kChannelCount];

   DMADispatcher(const DMADispatcher&) = delete;
   DMADispatcher& operator=(const DMADispatcher&) = delete;
};

}  // namespace hlvdma
