/*
 * Turns DMA cause words read from the bridge into calls on the waiter registered for the channel,
 * made from a worker thread instead of interrupt context. The primary handler schedules the DPC,
 * the DPC looks up the channel's entry and queues its work item, and the worker runs the item.
 * Shared references keep an item alive while it is queued or running, even if its notifier is
 * removed meanwhile. To free a waiter, first remove its notifier, then wait until the notifiers
 * are idle.
 */
#include <wexelTools/dma/InterruptController.h>

#include <new>

#include <qvbral/protons/memory/memory.h>
#include <qvoxm/time.h>
#include <qvsdbg/qvsdbg.h>
#include <wexelTools/dma/WEXELDMAInterruptController.h>

namespace wexeltools
{

namespace
{

// Level of the debug line for a DMA interrupt that found no notifier.
constexpr int32_t kNoWorkDebugLevel = 0x3000;
constexpr const char* kNoWorkMessage = "Interrupt handled, but no work was done";

// Freeing a node that is still linked would leave its neighbours pointing into freed memory, so
// the check prints both links.
void assertDetached(const nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT_MSG(!nQVBRAL200_listNodeIsAttached(node),
                     "Destructing list node (%p; next:%p, prev:%p) while it's still attached.",
                     (const void*)node, (void*)node->next, (void*)node->prev);
}

}  // namespace

// ---------------------------------------------------------------- work item

InterruptController::InterruptNotifierWorkItem::~InterruptNotifierWorkItem()
{
   assertDetached(&getWorkItem()->node);
}

void InterruptController::InterruptNotifierWorkItem::lockedPreWorkFunc()
{
   // The running reference is empty here because work() moved the previous one out, so the swap
   // leaves the queued reference empty for the next interrupt. Setting _notifying under the same
   // lock closes the gap in which an item has left the queue but does not yet count as running.
   _runningReference.swap(_queuedReference);
   _controller->_notifying = true;
}

nQVBRAL000::tWorkItem* InterruptController::InterruptNotifierWorkItem::work()
{
   // Holds the item until the notification is done; the last reference may free it here.
   qvhtl::SharedPtr<InterruptNotifierWorkItem> self;
   self.swap(_runningReference);
   _waiter->notify(_channel, 0);
   InterruptController* controller = _controller;
   // The flag is cleared after notify has returned, so whoever sees it false under the lock knows
   // that this call no longer uses the waiter.
   controller->_workQueueLock.acquire();
   controller->_notifying = false;
   controller->_workQueueLock.release();
   return NULL;
}

// ---------------------------------------------------------------- construction

InterruptController::InterruptController(
    nQVBRAL000::tPCIDevice* device,
    const nQVBRAL000::tWEXELInterruptManager::tAccessor* bridgeWindow, nQVBRALS100::tStatus& status)
    : _device(device),
      _redirector(this, status),
      _manager(bridgeWindow, device->isMSIInUse()),
      _queueBuilt(false),
      _notifying(false),
      _interruptReserved(false)
{
   // The lock comes before the queue, which is given its address. The queue is built by hand in
   // raw storage so that the destructor can end it at a chosen moment.
   _workQueueLock.create(status);
   new (_queueStorage) tQueue(&_workQueueLock, kWorkerName, status);
   _queueBuilt = true;
   {
      nQVBRALS100::tLocalStatus lockStatus(status);
      _notifierLock.create(lockStatus);
   }
   // Set up ahead of the early returns, because the destructor examines this list head even after
   // a failed construction.
   nQVBRAL200_listInitializeNode(&_notifiers);
   QV_RETURN_IF_FATAL(status);
   // An interrupt may arrive as soon as it is reserved, so the locks, queue and list the handlers
   // use must exist by now. The bridge's master switch is turned on last.
   _device->reserveInterrupt(this, status, 0);
   QV_RETURN_IF_FATAL(status);
   _interruptReserved = true;
   _manager.enableInterrupts(kDmaInterruptFlags);
   bridgeWindow->write32(nQVBRAL000::tWEXELInterruptManager::kMaskRegister,
                         nQVBRAL000::tWEXELInterruptManager::kMasterOn);
}

InterruptController::~InterruptController()
{
   // Nothing calls the handlers any more: no interrupt, no DPC pending or running.
   if (_interruptReserved)
   {
      _device->relinquishInterrupt();
   }
   _redirector.stop();

   // Unlink every entry and cancel its queued work, then stop the worker, then free.
   nQVBRAL200_tListNode taken;
   nQVBRAL200_listInitializeNode(&taken);
   qvhtl::SharedPtr<InterruptNotifierWorkItem> dropped;
   if (_notifierLock.isCreated())
   {
      // The entries move to a local list under the notifier lock, and their work is cancelled
      // after it is released. They stay linked in that list during the cancelling, which unlinks
      // the item's work node and not the entry's node.
      _notifierLock.acquire();
      while (nQVBRAL200_tListNode* node = nQVBRAL200_listFirst(&_notifiers))
      {
         nQVBRAL200_listDetachNode(node);
         nQVBRAL200_listInsertTail(&taken, node);
      }
      _notifierLock.release();
   }
   for (nQVBRAL200_tListNode* node = taken.next; node != &taken; node = node->next)
   {
      // Takes over the queue's reference and drops it at the end of the pass, outside the lock;
      // the entry's own reference still keeps the item alive.
      qvhtl::SharedPtr<InterruptNotifierWorkItem> reference;
      cancelWork(tNotifierEntry::fromNode(node)->item.get(), reference);
   }
   if (_queueBuilt)
   {
      // Placement new needs this explicit destructor call. It must come before the entries are
      // released, since the worker may still be inside an item.
      queue()->~tQueue();
      _queueBuilt = false;
   }
   while (nQVBRAL200_tListNode* node = nQVBRAL200_listFirst(&taken))
   {
      nQVBRAL200_listDetachNode(node);
      releaseEntry(tNotifierEntry::fromNode(node));
   }
   QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&_notifiers));
   _notifierLock.destroy();
   _workQueueLock.destroy();
   // The manager's destructor leaves the master off; the redirector's DPC is gone already.
}

// ---------------------------------------------------------------- interrupt road

bool InterruptController::handlePrimaryInterrupt()
{
   const bool pending = _manager.isInterruptPending();
   if (pending)
   {
      _device->scheduleSecondaryInterrupt(&_redirector);
   }
   return pending;
}

void InterruptController::handleSecondaryInterrupt()
{
   typedef nQVBRAL000::tWEXELInterruptManager tManager;
   bool more = true;
   while (more)
   {
      uint32_t word = _manager.getAccessor()->read32(tManager::kDequeueRegister);
      // The no-device value is replaced by 0, which carries neither a DMA cause nor the more-words
      // flag, so the loop ends instead of acting on a meaningless word.
      if (word == tManager::kNoDevice)
      {
         word = 0;
      }
      // The flag is taken before the cause is handled, so the last word, which has no further one
      // behind it, is still served.
      more = (word & tManager::kMoreWords) != 0;
      if ((word & tManager::kDmaCause) != 0)
      {
         // Taken per word and not around the register read, which keeps the spin lock short.
         _notifierLock.acquire();
         queueChannel(word & tManager::kDmaChannelMask);
         _notifierLock.release();
      }
   }
   _manager.rearmInterrupts();
}

void InterruptController::queueChannel(uint32_t channel)
{
   tNotifierEntry* entry = findEntry(channel);
   if (entry == NULL)
   {
      const qvsdbg_LineInfo line = {__FILE__, __LINE__, "\n"};
      qvsdbg_printfLineLevel(kNoWorkDebugLevel, &line, "\"%s\": %s", kNoWorkMessage,
                             kNoWorkMessage);
      return;
   }
   InterruptNotifierWorkItem* item = entry->item.get();
   _workQueueLock.acquire();
   // Several words for one channel collapse into one queued item. An item that is running no
   // longer counts as queued, so a word arriving during its notify call queues it again and is not
   // lost.
   const bool queued = item->getWorkItem()->isQueued();
   if (!queued)
   {
      // The queue's reference: a copy, no allocation.
      item->_queuedReference = entry->item;
   }
   _workQueueLock.release();
   // The queue was built on the work-queue lock, so that lock is released before this call. The
   // caller's notifier lock still keeps removeNotifier from cancelling between the test above and
   // the queuing.
   if (!queued)
   {
      queue()->queueWorkItem(item->getWorkItem());
   }
}

// ---------------------------------------------------------------- notifiers

InterruptController::tNotifierEntry* InterruptController::tNotifierEntry::fromNode(
    nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT_MSG(node != NULL, "getContainingObject() called with NULL memberPtr");
   // The list links the embedded nodes, so the entry's address is the node's address less the
   // node's offset within the entry.
   return reinterpret_cast<tNotifierEntry*>(reinterpret_cast<char*>(node) -
                                            offsetof(tNotifierEntry, node));
}

InterruptController::tNotifierEntry* InterruptController::findEntry(uint32_t channel)
{
   // The list is circular with _notifiers as its head, so an empty list ends the loop at once.
   for (nQVBRAL200_tListNode* node = _notifiers.next; node != &_notifiers; node = node->next)
   {
      tNotifierEntry* entry = tNotifierEntry::fromNode(node);
      if (entry->item->getChannel() == channel)
      {
         return entry;
      }
   }
   return NULL;
}

void InterruptController::addNotifier(WEXELDMAInterruptController* waiter, uint32_t channel,
                                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tNotifierEntry* entry = new (status, true) tNotifierEntry();
   QV_RETURN_IF_FATAL(status);
   // Needed before any failure path, as releaseEntry checks that the node is detached.
   nQVBRAL200_listInitializeNode(&entry->node);
   entry->item = qvhtl::SharedPtr<InterruptNotifierWorkItem>(
       new (status, true) InterruptNotifierWorkItem(this, waiter, channel), status);
   if (status.isFatal())
   {
      releaseEntry(entry);
      return;
   }
   _notifierLock.acquire();
   // Lookup and insertion share one hold of the lock, so two calls for the same channel cannot
   // both insert. The existing notifier wins: the new entry is freed and the status reports no
   // error.
   const bool present = findEntry(channel) != NULL;
   if (!present)
   {
      nQVBRAL200_listInsertTail(&_notifiers, &entry->node);
   }
   _notifierLock.release();
   if (present)
   {
      releaseEntry(entry);
   }
}

void InterruptController::removeNotifier(uint32_t channel)
{
   // Declared outside the locked part so that the queue's reference is dropped when the function
   // returns, after both locks are released; that may be the item's last reference. An unknown
   // channel changes nothing.
   qvhtl::SharedPtr<InterruptNotifierWorkItem> dropped;
   _notifierLock.acquire();
   tNotifierEntry* entry = findEntry(channel);
   if (entry != NULL)
   {
      cancelWork(entry->item.get(), dropped);
      nQVBRAL200_listDetachNode(&entry->node);
   }
   _notifierLock.release();
   if (entry != NULL)
   {
      releaseEntry(entry);
   }
}

void InterruptController::waitUntilNotifiersIdle()
{
   // Poll interval while a work item finishes its call.
   constexpr int32_t kPollUs = 100;
   for (;;)
   {
      // Waits for whichever item is running, not for a particular channel, and cancels nothing
      // itself. It sleeps between polls, so it must be called from a thread that may block and
      // holds neither spin lock.
      _workQueueLock.acquire();
      const bool notifying = _notifying;
      _workQueueLock.release();
      if (!notifying)
      {
         return;
      }
      nQVOXM250_sleepTimeout(kPollUs);
   }
}

void InterruptController::cancelWork(InterruptNotifierWorkItem* item,
                                     qvhtl::SharedPtr<InterruptNotifierWorkItem>& dropped)
{
   _workQueueLock.acquire();
   // An item that is running or was not queued is left alone and dropped stays as it was. Swapping
   // moves the reference out without releasing it, so no item is destroyed under the spin lock.
   if (item->getWorkItem()->isQueued())
   {
      nQVBRAL200_listDetachNode(&item->getWorkItem()->node);
      dropped.swap(item->_queuedReference);
   }
   _workQueueLock.release();
}

void InterruptController::releaseEntry(tNotifierEntry* entry)
{
   assertDetached(&entry->node);
   // Gives up the list's reference; the item lives on if the worker or a cancelled queue reference
   // still holds it.
   entry->item.reset();
   delete entry;
}

}  // namespace wexeltools
