/* Kernel abstraction layer: mutexes, spin locks and single-use events.
 *
 * Mutexes block and are for thread context only. Spin locks may be taken at interrupt or
 * DPC level; the interrupt form returns the saved interrupt state that its release takes
 * back, and the DPC-level form is never taken in interrupt context. A single-use event lives
 * in storage supplied by the caller (at most nQVOXM100_getSingleUseEventSize() bytes, which
 * never exceeds 64); one thread waits on it and one release lets that wait pass, whether it
 * comes before or during the wait. The release may come from any level; the waits are for
 * thread context only.
 */
#ifndef QVOXM_SYNC_H
#define QVOXM_SYNC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   typedef struct nQVOXM_tMutexObject* nQVOXM_tMutex;
   typedef struct nQVOXM_tSpinLockObject* nQVOXM_tSpinLock;
   typedef uint64_t nQVOXM_tIrqFlags;

   /* Called by a timed wait when its time has run out, with the context of the record. */
   typedef void (*nQVOXM_tTimeoutFunction)(void* context);
   typedef struct nQVOXM_tTimeoutCallback
   {
      nQVOXM_tTimeoutFunction function;
      void* context;
   } nQVOXM_tTimeoutCallback;

   /* Kernel mutex: null when it cannot be created. Not recursive. */
   nQVOXM_tMutex nQVOXM150_createMutex(void);
   void nQVOXM150_destroyMutex(nQVOXM_tMutex mutex);
   void nQVOXM150_acquireMutex(nQVOXM_tMutex mutex);
   void nQVOXM150_releaseMutex(nQVOXM_tMutex mutex);

   /* Spin lock: null when it cannot be created. */
   nQVOXM_tSpinLock nQVOXM100_createSpinLock(void);
   void nQVOXM100_destroySpinLock(nQVOXM_tSpinLock lock);
   void nQVOXM100_acquireSpinLockDPC(nQVOXM_tSpinLock lock);
   void nQVOXM100_releaseSpinLockDPC(nQVOXM_tSpinLock lock);
   nQVOXM_tIrqFlags nQVOXM110_acquireSpinLockInterrupt(nQVOXM_tSpinLock lock);
   void nQVOXM110_releaseSpinLockInterrupt(nQVOXM_tSpinLock lock, nQVOXM_tIrqFlags flags);

   /* Single-use events. The storage needs no teardown. */
   uint32_t nQVOXM100_getSingleUseEventSize(void);
   void nQVOXM100_initializeSingleUseEvent(void* event);
   void nQVOXM100_releaseSingleUseEvent(void* event);
   void nQVOXM100_waitForSingleUseEvent(void* event);
   /* 0 when released, negative when the sleep was interrupted. */
   int32_t nQVOXM100_waitForSingleUseEventInterruptible(void* event);
   /* Waits at most `milliseconds`; when the time runs out the callback's function is called
    * with its context, and the wait still returns only once the event has been released.
    * 0 when released in time, 1 after the callback ran, negative when interrupted (the
    * interruptible form only; the callback is then never called). */
   int32_t nQVOXM100_waitForSingleUseEventTimeout(void* event, uint32_t milliseconds,
                                                  const nQVOXM_tTimeoutCallback* callback);
   int32_t nQVOXM100_waitForSingleUseEventTimeoutInterruptible(
       void* event, uint32_t milliseconds, const nQVOXM_tTimeoutCallback* callback);

#ifdef __cplusplus
}
#endif

#endif
