// Synchronization of the platform: the recursive mutex, the waiter-list event and the
// counting semaphore, built on the kernel layer's mutexes, interrupt-level spin locks and
// single-use events.
//
// Mutex: nQVBRAL200_createMutex / acquire / release / destroy (or the members of tMutex).
// The kernel mutex is taken once per outermost acquire of the owning thread.
//
// Event: a counting event hands one unit to each satisfied wait and wakes one waiter per
// signal; a non-counting event stays signalled and a signal wakes every waiter. Waits:
//    timeout 0            try: kStatusTimeout when no unit is there
//    timeout 0xffffffff   without limit (interruptible: kStatusWaitInterrupted when interrupted)
//    other                at most that many milliseconds: kStatusTimeout when it ran out
// The race between a signal and a time-out or an interruption is decided by whoever
// detaches the waiter node first, under the event's spin lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/sync.h>
#include <qvoxm/thread.h>
#include <qvsdbg/qvsdbg.h>

// ---------------------------------------------------------------- recursive mutex

namespace nQVBRAL000
{

struct tMutex
{
   nQVOXM_tMutex mutex;  // null when creation failed or was skipped
   void* mutexOwner;     // owning thread, null when free
   int32_t count;        // recursion depth of the owner

   inline void create(nQVBRALS100::tStatus& status);
   inline void destroy();
   inline void acquire();
   inline void release();
};

}  // namespace nQVBRAL000

// Clears the record and, unless the status is fatal, creates the kernel mutex (kStatusMemoryFull
// when that fails).
inline void nQVBRAL200_createMutex(nQVBRAL000::tMutex* mutex, nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != NULL);
   QVSDBG_ASSERT(mutex != NULL);
   mutex->mutex = NULL;
   mutex->mutexOwner = NULL;
   mutex->count = 0;
   if (!nQVBRALS100_tStatus_isNotFatal(statusPtr))
   {
      return;
   }
   mutex->mutex = nQVOXM150_createMutex();
   if (mutex->mutex == NULL)
   {
      nQVBRALS100_tStatus_setCode(statusPtr, nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME,
                                  __FILE__, __LINE__);
   }
}

// Hands the kernel mutex (if any) back to the kernel layer.
inline void nQVBRAL200_destroyMutex(nQVBRAL000::tMutex* mutex)
{
   QVSDBG_ASSERT(mutex != NULL);
   if (mutex->mutex != NULL)
   {
      nQVOXM150_destroyMutex(mutex->mutex);
      mutex->mutex = NULL;
   }
   mutex->mutexOwner = NULL;
   mutex->count = 0;
}

inline void nQVBRAL200_acquireMutex(nQVBRAL000::tMutex* mutex)
{
   QVSDBG_ASSERT(mutex != NULL);
   void* const self = nQVOXM100_getThreadHandle();
   // Only the owner itself ever finds its own handle here, so a relaxed read suffices.
   if (__atomic_load_n(&mutex->mutexOwner, __ATOMIC_RELAXED) != self)
   {
      nQVOXM150_acquireMutex(mutex->mutex);
      __atomic_store_n(&mutex->mutexOwner, self, __ATOMIC_RELAXED);
   }
   ++mutex->count;
}

inline void nQVBRAL200_releaseMutex(nQVBRAL000::tMutex* mutex)
{
   QVSDBG_ASSERT(mutex != NULL);
   void* const owner = __atomic_load_n(&mutex->mutexOwner, __ATOMIC_RELAXED);
   QVSDBG_ASSERT_MSG(mutex->mutexOwner == nQVOXM100_getThreadHandle(),
                     "Non-Owner Thread trying to release. mutexOwner = %p, threadReleasing = %p\n",
                     owner, nQVOXM100_getThreadHandle());
   if (--mutex->count == 0)
   {
      __atomic_store_n(&mutex->mutexOwner, (void*)NULL, __ATOMIC_RELAXED);
      nQVOXM150_releaseMutex(mutex->mutex);
   }
}

namespace nQVBRAL000
{

inline void tMutex::create(nQVBRALS100::tStatus& status)
{
   nQVBRAL200_createMutex(this, &status);
}
inline void tMutex::destroy()
{
   nQVBRAL200_destroyMutex(this);
}
inline void tMutex::acquire()
{
   nQVBRAL200_acquireMutex(this);
}
inline void tMutex::release()
{
   nQVBRAL200_releaseMutex(this);
}

// Holds a recursive mutex for one scope: acquires it at construction, releases it at the end.
class tMutexGuard
{
public:
   explicit tMutexGuard(tMutex& mutex) : _mutex(mutex) { _mutex.acquire(); }
   ~tMutexGuard() { _mutex.release(); }

   tMutexGuard(const tMutexGuard&) = delete;
   tMutexGuard& operator=(const tMutexGuard&) = delete;

private:
   tMutex& _mutex;
};

}  // namespace nQVBRAL000

// ---------------------------------------------------------------- waiter-list event

// Bytes reserved in every waiter for the kernel layer's single-use event.
constexpr uint32_t nQVBRAL200_kOXMSingleUseEventMaxSize = 64;

// Timeout values of a wait, in milliseconds.
constexpr uint32_t nQVBRAL200_kSemWaitTry = 0;
constexpr uint32_t nQVBRAL200_kSemWaitForever = 0xffffffffu;

struct nQVBRAL200_tSemEvent
{
   uint8_t counting;           // 1: one unit per wait, one waiter per signal; 0: signal wakes all
   int32_t count;              // units available; 0 means not signalled
   nQVOXM_tIrqFlags irqFlags;  // written by whoever holds the spin lock
   nQVOXM_tSpinLock spinLock;  // guards count and waiterList
   nQVBRAL200_tListNode waiterList;  // waiters in arrival order
};

// One wait, on the waiting thread's stack.
struct nQVBRAL200_tSemWaiter
{
   nQVBRAL200_tListNode waiterListNode;
   alignas(16) uint8_t singleUseEvent[nQVBRAL200_kOXMSingleUseEventMaxSize];
   nQVBRALS100_tStatus status;  // written by the time-out path
};

// Context of the time-out callback of one timed wait.
struct nQVBRAL200_tSemWaitContext
{
   nQVBRAL200_tSemEvent* event;
   nQVBRAL200_tSemWaiter* waiter;
};

inline void nQVBRAL200_lockSemEvent(nQVBRAL200_tSemEvent* event)
{
   const nQVOXM_tIrqFlags flags = nQVOXM110_acquireSpinLockInterrupt(event->spinLock);
   event->irqFlags = flags;
}

inline void nQVBRAL200_unlockSemEvent(nQVBRAL200_tSemEvent* event)
{
   nQVOXM110_releaseSpinLockInterrupt(event->spinLock, event->irqFlags);
}

// Builds an event with an empty waiter list; kStatusMemoryFull when its spin lock cannot be created
// (the event is then unusable).
inline void nQVBRAL200_createSemEvent(nQVBRAL200_tSemEvent* event, bool counting,
                                      int32_t initialCount, nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(event != NULL);
   QVSDBG_ASSERT(statusPtr != NULL);
   event->counting = counting ? 1 : 0;
   event->count = initialCount;
   event->irqFlags = 0;
   nQVBRAL200_listInitializeNode(&event->waiterList);
   event->spinLock = nQVOXM100_createSpinLock();
   if (event->spinLock == NULL)
   {
      nQVBRALS100_tStatus_setCode(statusPtr, nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME,
                                  __FILE__, __LINE__);
   }
}

// Requires that no thread waits; destroys the spin lock when there is one.
inline void nQVBRAL200_destroySemEvent(nQVBRAL200_tSemEvent* event)
{
   QVSDBG_ASSERT(event != NULL);
   QVSDBG_ASSERT_TEXT(!nQVBRAL200_listNodeIsAttached(&(event->waiterList)),
                      "ASSERT(!nQVBRAL200_listNodeIsAttached(&(semEvent->waiterList)))");
   if (event->spinLock != NULL)
   {
      nQVOXM100_destroySpinLock(event->spinLock);
      event->spinLock = NULL;
   }
}

// Detaches the first waiter and wakes it. The caller holds the spin lock.
inline void nQVBRAL200_wakeFirstWaiter(nQVBRAL200_tSemEvent* event)
{
   nQVBRAL200_tListNode* node = event->waiterList.next;
   nQVBRAL200_listDetachNode(node);
   // The node is the first member of its waiter.
   nQVOXM100_releaseSingleUseEvent(reinterpret_cast<nQVBRAL200_tSemWaiter*>(node)->singleUseEvent);
}

inline void nQVBRAL200_signalEvent(nQVBRAL200_tSemEvent* event)
{
   QVSDBG_ASSERT(event != NULL);
   nQVBRAL200_lockSemEvent(event);
   if (event->count == 0)
   {
      if (event->counting == 0)
      {
         event->count = 1;
         while (nQVBRAL200_listNodeIsAttached(&event->waiterList))
         {
            nQVBRAL200_wakeFirstWaiter(event);
         }
      }
      else if (!nQVBRAL200_listNodeIsAttached(&event->waiterList))
      {
         event->count = 1;
      }
      else
      {
         // The unit passes straight to the first waiter.
         nQVBRAL200_wakeFirstWaiter(event);
      }
   }
   else
   {
      QVSDBG_ASSERT_MSG(!nQVBRAL200_listNodeIsAttached(&(event->waiterList)),
                        "event is signaled, but there are waiters. Failed!\n");
   }
   nQVBRAL200_unlockSemEvent(event);
}

// Time-out callback of a timed wait: the waiter still in the list has lost no race yet, so
// it is taken out with kStatusTimeout in its own record and woken.
inline void nQVBRAL200_semEventWaitTimedOut(void* context)
{
   nQVBRAL200_tSemWaitContext* ctx = static_cast<nQVBRAL200_tSemWaitContext*>(context);
   nQVBRAL200_lockSemEvent(ctx->event);
   if (nQVBRAL200_listNodeIsAttached(&ctx->waiter->waiterListNode))
   {
      nQVBRAL200_listDetachNode(&ctx->waiter->waiterListNode);
      nQVBRALS100_tStatus_setCode(&ctx->waiter->status, nQVBRALS100::kStatusTimeout,
                                  QVSDBG_COMPONENT_NAME, __FILE__, __LINE__);
      nQVOXM100_releaseSingleUseEvent(ctx->waiter->singleUseEvent);
   }
   nQVBRAL200_unlockSemEvent(ctx->event);
}

// Takes one unit (counting form) or passes a signalled event. True when the wait was
// satisfied; see the header comment for the timeout values and their codes.
inline bool nQVBRAL200_semEventWait(nQVBRAL200_tSemEvent* semEvent, uint32_t timeout,
                                    bool interruptible, nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(semEvent != NULL);
   QVSDBG_ASSERT(statusPtr != NULL);
   if (!nQVBRALS100_tStatus_isNotFatal(statusPtr))
   {
      return false;
   }

   nQVBRAL200_lockSemEvent(semEvent);
   if (semEvent->count != 0)
   {
      if (semEvent->counting != 0)
      {
         --semEvent->count;
      }
      nQVBRAL200_unlockSemEvent(semEvent);
      return true;
   }
   if (timeout == nQVBRAL200_kSemWaitTry)
   {
      nQVBRAL200_unlockSemEvent(semEvent);
      nQVBRALS100_tStatus_setCode(statusPtr, nQVBRALS100::kStatusTimeout, QVSDBG_COMPONENT_NAME,
                                  __FILE__, __LINE__);
      return false;
   }

   nQVBRAL200_tSemWaiter waiterNode;
   QVSDBG_ASSERT(nQVOXM100_getSingleUseEventSize() <= nQVBRAL200_kOXMSingleUseEventMaxSize);
   nQVOXM100_initializeSingleUseEvent(waiterNode.singleUseEvent);
   nQVBRALS100_tStatus_initialize(&waiterNode.status);
   nQVBRAL200_listInitializeNode(&waiterNode.waiterListNode);
   nQVBRAL200_listInsertTail(&semEvent->waiterList, &waiterNode.waiterListNode);
   nQVBRAL200_unlockSemEvent(semEvent);

   const bool timed = (timeout != nQVBRAL200_kSemWaitForever);
   if (!timed)
   {
      if (!interruptible)
      {
         nQVOXM100_waitForSingleUseEvent(waiterNode.singleUseEvent);
      }
      else if (nQVOXM100_waitForSingleUseEventInterruptible(waiterNode.singleUseEvent) < 0)
      {
         nQVBRAL200_lockSemEvent(semEvent);
         if (nQVBRAL200_listNodeIsAttached(&waiterNode.waiterListNode))
         {
            nQVBRALS100_tStatus_setCode(statusPtr, nQVBRALS100::kStatusWaitInterrupted,
                                        QVSDBG_COMPONENT_NAME, __FILE__, __LINE__);
            nQVBRAL200_listDetachNode(&waiterNode.waiterListNode);
         }
         nQVBRAL200_unlockSemEvent(semEvent);
         if (!nQVBRALS100_tStatus_isNotFatal(statusPtr))
         {
            return false;
         }
         // Detached by a signal before the interruption was seen: the unit is ours.
      }
   }
   else
   {
      nQVBRAL200_tSemWaitContext context = {semEvent, &waiterNode};
      const nQVOXM_tTimeoutCallback callback = {&nQVBRAL200_semEventWaitTimedOut, &context};
      if (!interruptible)
      {
         nQVOXM100_waitForSingleUseEventTimeout(waiterNode.singleUseEvent, timeout, &callback);
      }
      else if (nQVOXM100_waitForSingleUseEventTimeoutInterruptible(waiterNode.singleUseEvent,
                                                                   timeout, &callback) < 0)
      {
         nQVBRAL200_lockSemEvent(semEvent);
         if (nQVBRAL200_listNodeIsAttached(&waiterNode.waiterListNode))
         {
            nQVBRALS100_tStatus_setCode(&waiterNode.status, nQVBRALS100::kStatusWaitInterrupted,
                                        QVSDBG_COMPONENT_NAME, __FILE__, __LINE__);
            nQVBRAL200_listDetachNode(&waiterNode.waiterListNode);
         }
         nQVBRAL200_unlockSemEvent(semEvent);
      }
   }

   // Whoever detached the node did so under the lock; taking it once more makes sure the
   // node is no longer reachable before this frame goes away.
   nQVBRAL200_lockSemEvent(semEvent);
   QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&(waiterNode.waiterListNode)));
   nQVBRAL200_unlockSemEvent(semEvent);

   if (timed && !nQVBRALS100_tStatus_isNotFatal(&waiterNode.status))
   {
      nQVBRALS100_tStatus_merge(statusPtr, &waiterNode.status);
      return false;
   }
   return true;
}

// ---------------------------------------------------------------- counting semaphore

namespace nQVBRAL000
{

// Counting semaphore: waiters are served in arrival order; the count has no upper bound.
class tSemaphore
{
public:
   // Counting event with initialCount units; kStatusMemoryFull (merged into status) when the spin
   // lock cannot be created, which leaves a semaphore that must not be used.
   tSemaphore(int32_t initialCount, nQVBRALS100::tStatus& status);
   // Named semaphores are not supported: always kStatusNotSupported.
   tSemaphore(const char* name, int32_t initialCount, nQVBRALS100::tStatus& status);
   // Requires that no thread waits.
   ~tSemaphore();

   tSemaphore(const tSemaphore&) = delete;
   tSemaphore& operator=(const tSemaphore&) = delete;

   // Adds one unit, handing it to the first waiter when there is one. Any context.
   void signal();
   // False at once when the status is fatal; else nQVBRAL200_semEventWait.
   bool wait(uint32_t timeout, bool interruptible, nQVBRALS100::tStatus& status);
   // Waits without limit and without interruption.
   void wait();

   const nQVBRAL200_tSemEvent& getSemEvent() const { return _semEvent; }

private:
   nQVBRAL200_tSemEvent _semEvent;
};

}  // namespace nQVBRAL000
