// The DMA interrupt waiters: a thread sleeps until a DMA channel has moved a number of bytes
// past a start count, or its time runs out, or another thread wakes it with a status.
//
// One per board, built with the DMA objects (setup level 10) over the bridge interrupt
// controller. While a thread waits on a channel, the channel has one registered semaphore and
// one status record, its progress threshold is start + count with the progress interrupt on,
// and the interrupt controller holds a notifier whose work item calls notify(channel, 0).
//
// Callers: the byte-count wait of the ioctl road (waitUntilBytesTransferred), its cancel
// (notify(channel, kStatusWaitCancelled)), the IO suspension of a reset or removal
// (closeWaits(kStatusSessionInvalid), undone by openWaits when IO resumes) and the notifier
// work items (notify(channel, 0)).
//
// closeWaits wakes every waiter with its value and refuses, with the same value, every wait
// that comes after it until openWaits: a wait that passed its IO gate before the suspension
// but registers after the wake would otherwise sleep through the reset's drain, which waits
// for it, and the reset would never end. Destruction closes the waits the same way.
//
// A wait ends when:
//  - the count is reached (also when it is already reached at the start, or lies below the
//    start): status unchanged, timed-out false;
//  - the time runs out: timed-out true, status unchanged unless a non-zero value was recorded;
//  - a non-zero value was recorded first (cancel, invalidation, destruction): that value;
//  - the wait is interrupted: kStatusWaitInterrupted.
// A wake by the progress interrupt reads the count again: if the bytes are not all there (an
// early or stale interrupt) the wait goes on for the rest of its time, and a non-zero value
// recorded after that wake ends it.
// The timeout is in milliseconds: 0 tries once, 0xFFFFFFFF waits without limit.
// Refused without touching the channel (kStatusInvalidParameter): a second waiter on a channel
// that has one, and a start + count that overflows 64 bits.
//
// Lock order: waiter mutex, status mutex, then the interrupt controller's spin locks.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Map.h>
#include <wexelTools/dma/DMAProgressInterface.h>
#include <wexelTools/dma/InterruptControllerInterface.h>

namespace wexeltools
{

class WEXELDMAInterruptController
{
public:
   WEXELDMAInterruptController(InterruptControllerInterface* interruptController,
                               nQVBRALS100::tStatus& status);
   // Closes the waits with kStatusUnexpectedValue and gives the waiters 100 ms to leave.
   virtual ~WEXELDMAInterruptController();

   void waitUntilBytesTransferred(DMAProgressInterface& progress, uint32_t channel,
                                  uint64_t startCount, uint64_t byteCount, uint32_t timeout,
                                  bool& timedOut, nQVBRALS100::tStatus& status);
   // Records the value for the channel's waiter (the first one wins; a non-zero value after a
   // 0 is kept as well) and wakes it. Nothing when the channel has no waiter.
   void notify(uint32_t channel, int32_t value);
   // notify for every waiter, in ascending channel order.
   void notifyAll(int32_t value);
   // notifyAll(value), and every later wait is refused with value (non-zero) at once.
   void closeWaits(int32_t value);
   // Waits are admitted again.
   void openWaits();

   // Channels with a registered waiter right now (tests, teardown).
   uint64_t waiterCount();

private:
   // What was recorded for a channel's waiter since its last wake.
   struct tRecord
   {
      uint8_t recorded;
      int32_t first;
      int32_t later;  // a non-zero value that came after a first 0
   };

   // Registers the semaphore and the status record, then sets the threshold, enables the
   // interrupt and adds the notifier. True when the semaphore was registered (removeWaiter
   // must then run).
   bool addWaiter(DMAProgressInterface& progress, nQVBRAL000::tSemaphore& semaphore,
                  uint32_t channel, uint64_t startCount, uint64_t byteCount,
                  nQVBRALS100::tStatus& status);
   void removeWaiter(DMAProgressInterface& progress, uint32_t channel);
   // Sleeps until the count is reached or the wait ends otherwise.
   void waitForBytes(DMAProgressInterface& progress, nQVBRAL000::tSemaphore& semaphore,
                     uint32_t channel, uint64_t startCount, uint64_t byteCount, uint32_t timeout,
                     bool& timedOut, nQVBRALS100::tStatus& status);
   // The channel's record, cleared for the next wake.
   tRecord takeRecord(uint32_t channel);

   InterruptControllerInterface* _interruptController;
   nQVBRAL000::tMutex _waiterMutex;
   qvhtl::Map<uint32_t, nQVBRAL000::tSemaphore*> _semaphores;
   int32_t _closedWith;  // under the waiter mutex: 0, or what a new wait is refused with
   nQVBRAL000::tMutex _statusMutex;
   qvhtl::Map<uint32_t, tRecord> _records;
   nQVBRALS100::tStatus _ownStatus;

   WEXELDMAInterruptController(const WEXELDMAInterruptController&) = delete;
   WEXELDMAInterruptController& operator=(const WEXELDMAInterruptController&) = delete;
};

}  // namespace wexeltools
