/* Kernel abstraction layer: identity of the calling thread. */
#ifndef QVOXM_THREAD_H
#define QVOXM_THREAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* A 32-bit ID of the calling thread, never 0, distinct for every thread of the process. */
   uint32_t nQVOXM100_getThreadID(void);

   /* An opaque handle of the calling thread, never null, equal for equal threads. */
   void* nQVOXM100_getThreadHandle(void);

#ifdef __cplusplus
}
#endif

#endif
