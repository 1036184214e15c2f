// The bridge chip's board interrupt joined to per-DMA-channel notifications.
//
// One per board, built with the DMA objects (setup level 10). The road of one DMA interrupt:
//  1. interrupt context: handlePrimaryInterrupt asks the interrupt manager whether the
//     interrupt is the board's (line mode: status read, master off) and schedules the DPC;
//  2. DPC: handleInterrupt drains the dequeue register; each DMA cause word queues the work
//     item of the channel's notifier (once, however many words arrive before it runs), and
//     the bridge is re-armed at the end (line mode only);
//  3. the worker thread "qv5917_driver" runs the item, which calls notify(channel, 0) of the
//     DMA interrupt waiters.
//
// Notifier entries and their work items are reference-counted: the entry holds one reference,
// a queued item one more (taken over by the worker while it runs the item). removeNotifier
// unlinks the entry, cancels a queued item and drops the entry's reference, so an item is
// freed once neither the list, the work queue nor the worker holds it.
//
// Locks: the notifier lock (DPC spin lock) guards the notifier list; the work-queue lock
// (DPC spin lock) guards the work list and the items' list nodes; notifier lock before
// work-queue lock. Neither is held around register traffic or calls into the waiters.
//
// A work item that the worker has taken may still call its waiter after removeNotifier;
// waitUntilNotifiersIdle waits for it, so the waiters can be freed safely.
//
// Destruction: the interrupt is relinquished and the DPC waited for, so nothing queues any
// more; every entry is unlinked and its queued item cancelled; the worker is stopped and
// joined (an item that runs finishes first); only then are the entries and items released.
#pragma once

#include <stdint.h>

#include <qvbral/protons/WEXEL/tWEXELInterruptManager.h>
#include <qvbral/protons/driver/iPrimaryInterruptHandler.h>
#include <qvbral/protons/driver/tSecondaryInterruptHandler.h>
#include <qvbral/protons/driver/tWorkQueue.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/quarks/list/list.h>
#include <qvhtl/SharedPtr.h>
#include <wexelTools/dma/InterruptControllerInterface.h>

namespace wexeltools
{

class InterruptController : public nQVBRAL000::iPrimaryInterruptHandler,
                            public InterruptControllerInterface
{
public:
   // The DMA cause flag given to the interrupt manager.
   static constexpr uint32_t kDmaInterruptFlags = 0x10000000u;
   static constexpr const char* kWorkerName = "qv5917_driver";

   InterruptController(nQVBRAL000::tPCIDevice* device,
                       const nQVBRAL000::tWEXELInterruptManager::tAccessor* bridgeWindow,
                       nQVBRALS100::tStatus& status);
   ~InterruptController() override;

   // Interrupt context: true when the interrupt was the board's.
   uint8_t handleInterrupt() override { return handlePrimaryInterrupt() ? 1 : 0; }
   bool handlePrimaryInterrupt();
   // DPC context (the redirector's DPC): drains the dequeue register.
   void handleSecondaryInterrupt();

   void addNotifier(WEXELDMAInterruptController* waiter, uint32_t channel,
                    nQVBRALS100::tStatus& status) override;
   void removeNotifier(uint32_t channel) override;
   void waitUntilNotifiersIdle() override;

   nQVBRAL000::tWEXELInterruptManager& getInterruptManager() { return _manager; }

   // Work item of one channel's notifier: calls notify(channel, 0) on the waiters.
   class InterruptNotifierWorkItem : public nQVBRAL000::tWorkItemWrapper
   {
   public:
      InterruptNotifierWorkItem(InterruptController* controller,
                                WEXELDMAInterruptController* waiter, uint32_t channel)
          : _controller(controller), _waiter(waiter), _channel(channel)
      {
      }
      ~InterruptNotifierWorkItem() override;

      nQVBRAL000::tWorkItem* work() override;
      // Under the work-queue lock as the worker takes the item: the queue's reference
      // becomes the worker's.
      void lockedPreWorkFunc() override;

      uint32_t getChannel() const { return _channel; }

   private:
      friend class InterruptController;
      InterruptController* _controller;
      WEXELDMAInterruptController* _waiter;
      uint32_t _channel;
      qvhtl::SharedPtr<InterruptNotifierWorkItem> _queuedReference;
      qvhtl::SharedPtr<InterruptNotifierWorkItem> _runningReference;
   };

private:
   typedef nQVBRAL000::tWorkQueue<nQVBRAL000::tSecondaryISRLock, 1> tQueue;

   // The DPC that the primary handler schedules.
   class tRedirector : public nQVBRAL000::tSecondaryInterruptRedirector<InterruptController>
   {
   public:
      tRedirector(InterruptController* owner, nQVBRALS100::tStatus& status)
          : nQVBRAL000::tSecondaryInterruptRedirector<InterruptController>(owner, status)
      {
      }
      // Waits for a pending or running DPC, then frees it; idempotent.
      void stop() { destroyDPC(); }
   };

   struct tNotifierEntry
   {
      qvhtl::SharedPtr<InterruptNotifierWorkItem> item;
      nQVBRAL200_tListNode node;

      static tNotifierEntry* fromNode(nQVBRAL200_tListNode* node);
   };

   // Under the notifier lock: the channel's entry, or null.
   tNotifierEntry* findEntry(uint32_t channel);
   // Under the notifier lock: queues the channel's item unless it is queued already.
   void queueChannel(uint32_t channel);
   // Takes a queued item off the work list; its queue reference moves into `dropped`, which
   // the caller releases outside the locks.
   void cancelWork(InterruptNotifierWorkItem* item,
                   qvhtl::SharedPtr<InterruptNotifierWorkItem>& dropped);
   static void releaseEntry(tNotifierEntry* entry);
   tQueue* queue() { return reinterpret_cast<tQueue*>(_queueStorage); }

   nQVBRAL000::tPCIDevice* _device;
   tRedirector _redirector;
   nQVBRAL000::tWEXELInterruptManager _manager;
   nQVBRAL000::tSecondaryISRLock _workQueueLock;
   alignas(tQueue) unsigned char _queueStorage[sizeof(tQueue)];
   bool _queueBuilt;
   bool _notifying;  // a work item calls its waiter (under the work-queue lock)
   bool _interruptReserved;
   nQVBRAL000::tSecondaryISRLock _notifierLock;
   nQVBRAL200_tListNode _notifiers;
};

}  // namespace wexeltools
