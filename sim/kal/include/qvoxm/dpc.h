/* Kernel abstraction layer: deferred procedure calls and named kernel threads.
 *
 * DPCs behave like tasklets: a scheduled DPC runs once, later, at DPC level, with the
 * context of the schedule call. Scheduling a DPC that is already pending does not queue it
 * again (it runs once, with the context of the latest schedule call); scheduling it while its
 * routine runs queues it for one more run. All DPCs run one at a time.
 * nQVOXM100_scheduleDPC may be called at interrupt, DPC or thread level.
 */
#ifndef QVOXM_DPC_H
#define QVOXM_DPC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   typedef struct nQVOXM_tDPCObject* nQVOXM_tDPC;
   typedef void (*nQVOXM_tDPCRoutine)(void* context);

   /* Null when the DPC cannot be created. */
   nQVOXM_tDPC nQVOXM100_createDPC(nQVOXM_tDPCRoutine routine);
   void nQVOXM100_scheduleDPC(nQVOXM_tDPC dpc, void* context);
   /* Waits until the DPC is neither pending nor running (a pending run still happens), then
    * frees it. Called from the DPC's own routine it does not wait for itself. Null is ignored. */
   void nQVOXM100_destroyDPC(nQVOXM_tDPC dpc);

   /* Named kernel threads, created and joined in thread context only. The caller owns the
    * record and keeps it in place from the creation until nQVOXM200_joinThread returned. The
    * caller fills routine and argument; the kernel layer writes the handle and uses the
    * reserved words. */
   typedef int32_t (*nQVOXM_tThreadRoutine)(void* argument);

   typedef struct nQVOXM_tThreadRecord
   {
      nQVOXM_tThreadRoutine routine; /* 0x00 */
      void* argument;                /* 0x08 */
      void* reserved0;               /* 0x10 */
      void* handle;                  /* 0x18, written by the kernel layer */
      void* reserved1[4];            /* 0x20, kernel layer's */
   } nQVOXM_tThreadRecord;

#ifdef __cplusplus
   static_assert(offsetof(nQVOXM_tThreadRecord, routine) == 0x00, "thread record layout");
   static_assert(offsetof(nQVOXM_tThreadRecord, argument) == 0x08, "thread record layout");
   static_assert(offsetof(nQVOXM_tThreadRecord, handle) == 0x18, "thread record layout");
   static_assert(sizeof(nQVOXM_tThreadRecord) == 0x40, "thread record layout");
#endif

   /* Starts a thread that runs record->routine(record->argument). 0 on success (the handle is
    * then in the record), negative when no thread could be started. */
   int32_t nQVOXM250_createNamedThread(nQVOXM_tThreadRecord* record, const char* name);
   /* Returns when the thread of the record has ended, and releases it. 0, or negative when the
    * record holds no thread of the kernel layer. */
   int32_t nQVOXM200_joinThread(nQVOXM_tThreadRecord* record);

#ifdef __cplusplus
}
#endif

#endif
