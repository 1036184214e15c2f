// A queue of work items served by named kernel threads.
//
// The queue's lock belongs to its owner (a DPC-level spin lock, tSecondaryISRLock), so the
// owner's DPC code can queue work under the same lock it already uses, and work items can
// run a short step under that lock before their work runs. Items are tWorkItem records;
// tWorkItemWrapper turns an object with virtual work/lockedPreWorkFunc into such a record.
//
// A worker takes the head item off the list, runs its lockedPreWork under the lock, then its
// workFunc outside the lock; a workFunc may return another item, which runs at once. A worker
// asked to stop drains every queued item before it exits. The queue's destructor stops and
// joins its workers; the owner must have stopped feeding the queue before.
//
// LockType offers acquire() and release().
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvoxm/dpc.h>
#include <qvoxm/heap.h>
#include <qvoxm/sync.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

// ---------------------------------------------------------------- lock

// A DPC-level spin lock. The queue's owner creates and destroys it; the queue keeps a
// pointer to it.
class tSecondaryISRLock
{
public:
   tSecondaryISRLock() : _lock(NULL) {}

   // Creates the kernel spin lock; kStatusMemoryFull when it cannot be created.
   void create(nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      _lock = nQVOXM100_createSpinLock();
      if (_lock == NULL)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
   }
   void destroy()
   {
      if (_lock != NULL)
      {
         nQVOXM100_destroySpinLock(_lock);
         _lock = NULL;
      }
   }

   void acquire()
   {
      nQVOXM_tSpinLock lock = _lock;
      QVSDBG_ASSERT(lock != NULL);
      nQVOXM100_acquireSpinLockDPC(lock);
   }
   void release() { nQVOXM100_releaseSpinLockDPC(_lock); }

   bool isCreated() const { return _lock != NULL; }

private:
   nQVOXM_tSpinLock _lock;
};

// ---------------------------------------------------------------- work items

struct tWorkItem;
// Runs the item; returns the next item to run at once, or null.
typedef tWorkItem* (*tWorkFunc)(tWorkItem* item);
// Runs under the queue's lock before the item's work.
typedef void (*tLockedPreWorkFunc)(tWorkItem* item);

struct tWorkItem
{
   nQVBRAL200_tListNode node;  // detached while the item is not queued
   tWorkFunc workFunc;
   void* context;
   tLockedPreWorkFunc lockedPreWork;  // may be null

   void initialize(tWorkFunc function, void* itemContext, tLockedPreWorkFunc preWork)
   {
      nQVBRAL200_listInitializeNode(&node);
      workFunc = function;
      context = itemContext;
      lockedPreWork = preWork;
   }
   bool isQueued() const { return nQVBRAL200_listNodeIsAttached(&node); }

   static tWorkItem* fromNode(nQVBRAL200_tListNode* memberPtr)
   {
      QVSDBG_ASSERT_MSG(memberPtr != NULL, "getContainingObject() called with NULL memberPtr");
      return reinterpret_cast<tWorkItem*>(reinterpret_cast<char*>(memberPtr) -
                                          offsetof(tWorkItem, node));
   }
};

// An object whose virtual work() (and optional lockedPreWorkFunc()) serve as a work item.
class tWorkItemWrapper
{
public:
   tWorkItemWrapper() { _workItem.initialize(&workRedirect, this, &lockedPreWorkRedirect); }
   virtual ~tWorkItemWrapper() {}

   // The work, on the worker thread outside the lock; returns the next item to run (or null).
   virtual tWorkItem* work() = 0;
   // Runs under the queue's lock at DPC level; must not sleep. The default does nothing
   // and is not even called.
   virtual void lockedPreWorkFunc() {}

   tWorkItem* getWorkItem() { return &_workItem; }

   static tWorkItem* workRedirect(tWorkItem* item);
   static void lockedPreWorkRedirect(tWorkItem* item);

private:
   tWorkItem _workItem;

   tWorkItemWrapper(const tWorkItemWrapper&) = delete;
   tWorkItemWrapper& operator=(const tWorkItemWrapper&) = delete;
};

// ---------------------------------------------------------------- queue

// The kernel thread of one worker.
struct tWorkerThreadResources
{
   void* threadHandle;
   void* argument;  // the worker record
   void (*threadMain)(void* argument);
   nQVOXM_tThreadRecord threadRecord;
   bool threadStarted;
   bool threadCreated;
};

namespace workQueueDetail
{
// The kernel thread routine: runs threadMain(argument) of a worker's thread resources.
int32_t threadTrampoline(void* argument);
}  // namespace workQueueDetail

template <class LockType, unsigned N>
class tWorkQueue
{
public:
   struct tWorkerThread;

   typedef tWorkerThreadResources tThreadResources;

   struct tWorkerThread
   {
      nQVBRAL200_tListNode node;  // in the queue's worker list
      tWorkQueue* queue;
      tThreadResources threadResources;
      tWorkItem terminationWorkItem;  // joins this worker; queued when it exits
      bool shouldStop;
   };

   // Builds the queue and starts its workers, each a kernel thread named `name`. On a failure
   // (kStatusMemoryFull for an event's spin lock, kStatusKernelFailure for a thread) the queue
   // stays in the never-ran state and its destructor waits for nothing.
   tWorkQueue(LockType* lock, const char* name, nQVBRALS100::tStatus& status);
   virtual ~tWorkQueue();

   // Queues the item at the tail and wakes a worker; an item already queued stays where it
   // is and runs once. Called at DPC level by the owner.
   void queueWorkItem(tWorkItem* item);

   // Asks one worker to stop (it drains the queue first). The destructor stops the queue's
   // own workers, so users of the queue need not call it.
   void removeThread(tWorkerThread* worker);

   // True once the workers were started (the queue did not stay in the never-ran state).
   bool isRunning() const { return _lock != NULL; }
   const char* getName() const { return _name; }
   tWorkerThread* getWorker(unsigned index) { return &_workers[index]; }

   static void workerThreadMain(void* worker);
   static tWorkItem* joinAndDestroyMe(tWorkItem* item);

private:
   void runWorker(tWorkerThread* worker);

   LockType* _lock;  // null: the queue never ran
   const char* _name;
   nQVBRAL200_tSemEvent _workAvailable;
   nQVBRAL200_tSemEvent _workerExited;
   nQVBRAL200_tListNode _workItemList;
   nQVBRAL200_tListNode _workerList;
   tWorkerThread _workers[N];

   tWorkQueue(const tWorkQueue&) = delete;
   tWorkQueue& operator=(const tWorkQueue&) = delete;
};

template <class LockType, unsigned N>
tWorkQueue<LockType, N>::tWorkQueue(LockType* lock, const char* name, nQVBRALS100::tStatus& status)
    : _lock(lock), _name(name)
{
   nQVBRAL200_createSemEvent(&_workAvailable, true, 0, &status);
   nQVBRAL200_createSemEvent(&_workerExited, true, 0, &status);
   nQVBRAL200_listInitializeNode(&_workItemList);
   nQVBRAL200_listInitializeNode(&_workerList);

   bool anyCreated = false;
   for (unsigned i = 0; i < N; ++i)
   {
      tWorkerThread* worker = &_workers[i];
      nQVBRAL200_listInitializeNode(&worker->node);
      worker->queue = this;
      worker->terminationWorkItem.initialize(&joinAndDestroyMe, worker, NULL);
      worker->shouldStop = false;
      tThreadResources& resources = worker->threadResources;
      resources.threadHandle = NULL;
      resources.argument = worker;
      resources.threadMain = &workerThreadMain;
      nQVOXM240_memSet(&resources.threadRecord, 0, sizeof(resources.threadRecord));
      resources.threadStarted = false;
      resources.threadCreated = false;
      if (status.isFatal())
      {
         continue;
      }
      resources.threadRecord.routine = &workQueueDetail::threadTrampoline;
      resources.threadRecord.argument = &resources;
      if (nQVOXM250_createNamedThread(&resources.threadRecord, name) < 0)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusKernelFailure);
      }
      else
      {
         resources.threadHandle = resources.threadRecord.handle;
         resources.threadStarted = true;
         resources.threadCreated = true;
         anyCreated = true;
         _lock->acquire();
         nQVBRAL200_listInsertTail(&_workerList, &worker->node);
         _lock->release();
      }
   }
   if (!anyCreated)
   {
      // No worker runs: the destructor must not wait for one.
      _lock = NULL;
   }
}

template <class LockType, unsigned N>
tWorkQueue<LockType, N>::~tWorkQueue()
{
   if (_lock != NULL)
   {
      _lock->acquire();
      for (nQVBRAL200_tListNode* node = _workerList.next; node != &_workerList; node = node->next)
      {
         tWorkerThread* worker = reinterpret_cast<tWorkerThread*>(reinterpret_cast<char*>(node) -
                                                                  offsetof(tWorkerThread, node));
         if (!worker->shouldStop)
         {
            if (!(worker->shouldStop || worker->terminationWorkItem.workFunc == &joinAndDestroyMe))
            {
               qvsdbg_assertFailedMessage(
                   QVSDBG_COMPONENT_NAME, __FILE__, __LINE__,
                   "ASSERT(i->shouldStop || i->terminationWorkItem.workFunc == joinAndDestroyMe)",
                   "Oops, workerThread: %p leaked. Call removeThread() on this "
                   "before destructing workQueue!\n",
                   (void*)worker);
            }
            worker->shouldStop = true;
         }
      }
      _lock->release();
      nQVBRAL200_signalEvent(&_workAvailable);

      nQVBRALS100::tStatus waitStatus;
      nQVBRAL200_semEventWait(&_workerExited, nQVBRAL200_kSemWaitForever, false, &waitStatus);

      // What is left on the list are the termination items of the workers: each joins its
      // worker's thread.
      for (;;)
      {
         _lock->acquire();
         nQVBRAL200_tListNode* head = nQVBRAL200_listFirst(&_workItemList);
         if (head != NULL)
         {
            nQVBRAL200_listDetachNode(head);
         }
         _lock->release();
         if (head == NULL)
         {
            break;
         }
         tWorkItem* item = tWorkItem::fromNode(head);
         QVSDBG_ASSERT(item->workFunc != NULL);
         item->workFunc(item);
      }
   }
   QVSDBG_ASSERT_TEXT(!nQVBRAL200_listNodeIsAttached(&_workItemList),
                      "ASSERT(_workItemList.empty())");
   for (unsigned i = 0; i < N; ++i)
   {
      QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&_workers[i].node));
      QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&_workers[i].terminationWorkItem.node));
   }
   QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&_workerList));
   nQVBRAL200_destroySemEvent(&_workerExited);
   nQVBRAL200_destroySemEvent(&_workAvailable);
}

template <class LockType, unsigned N>
void tWorkQueue<LockType, N>::queueWorkItem(tWorkItem* item)
{
   QVSDBG_ASSERT(item != NULL);
   QVSDBG_ASSERT(_lock != NULL);
   _lock->acquire();
   if (nQVBRAL200_listNodeIsAttached(&item->node))
   {
      _lock->release();
      return;
   }
   nQVBRAL200_listInsertTail(&_workItemList, &item->node);
   _lock->release();
   nQVBRAL200_signalEvent(&_workAvailable);
}

template <class LockType, unsigned N>
void tWorkQueue<LockType, N>::removeThread(tWorkerThread* worker)
{
   QVSDBG_ASSERT(worker != NULL);
   QVSDBG_ASSERT(_lock != NULL);
   _lock->acquire();
   worker->shouldStop = true;
   _lock->release();
   nQVBRAL200_signalEvent(&_workAvailable);
}

template <class LockType, unsigned N>
void tWorkQueue<LockType, N>::workerThreadMain(void* worker)
{
   QVSDBG_ASSERT(worker != NULL);
   tWorkerThread* self = static_cast<tWorkerThread*>(worker);
   self->queue->runWorker(self);
}

template <class LockType, unsigned N>
void tWorkQueue<LockType, N>::runWorker(tWorkerThread* worker)
{
   for (;;)
   {
      _lock->acquire();
      nQVBRAL200_tListNode* head = nQVBRAL200_listFirst(&_workItemList);
      if (head != NULL)
      {
         nQVBRAL200_listDetachNode(head);
         tWorkItem* item = tWorkItem::fromNode(head);
         if (item->lockedPreWork != NULL)
         {
            item->lockedPreWork(item);
         }
         const bool moreWork = nQVBRAL200_listNodeIsAttached(&_workItemList);
         _lock->release();
         if (moreWork)
         {
            nQVBRAL200_signalEvent(&_workAvailable);
         }
         tWorkItem* nextWork = item;
         while (nextWork != NULL)
         {
            QVSDBG_ASSERT(nextWork->workFunc != NULL);
            nextWork = nextWork->workFunc(nextWork);
         }
         continue;
      }
      if (!worker->shouldStop)
      {
         _lock->release();
         nQVBRALS100::tStatus waitStatus;
         nQVBRAL200_semEventWait(&_workAvailable, nQVBRAL200_kSemWaitForever, false, &waitStatus);
         continue;
      }
      // Stopping with nothing left to do.
      nQVBRAL200_listDetachNode(&worker->node);
      const bool lastWorker = !nQVBRAL200_listNodeIsAttached(&_workerList);
      nQVBRAL200_listInsertTail(&_workItemList, &worker->terminationWorkItem.node);
      _lock->release();
      nQVBRAL200_signalEvent(&_workAvailable);
      if (lastWorker)
      {
         nQVBRAL200_signalEvent(&_workerExited);
      }
      return;
   }
}

template <class LockType, unsigned N>
tWorkItem* tWorkQueue<LockType, N>::joinAndDestroyMe(tWorkItem* item)
{
   tWorkerThread* worker = static_cast<tWorkerThread*>(item->context);
   tThreadResources* threadResources = worker != NULL ? &worker->threadResources : NULL;
   QVSDBG_ASSERT(threadResources != 0);
   if (threadResources->threadCreated)
   {
      if (threadResources->threadStarted)
      {
         nQVOXM200_joinThread(&threadResources->threadRecord);
         threadResources->threadStarted = false;
      }
      threadResources->threadHandle = NULL;
      threadResources->threadCreated = false;
   }
   else
   {
      QVSDBG_ASSERT_MSG(!threadResources->threadStarted,
                        "You must join the thread before cleanup to prevent a crash or memory "
                        "leak\n");
   }
   return NULL;
}

}  // namespace nQVBRAL000
