/* Kernel abstraction layer: timer ticks, monotonic counter, time of day and sleeping. */
#ifndef QVOXM_TIME_H
#define QVOXM_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* Number of timer ticks since start-up; rises by one every nQVOXM100_getTimerInterval()
    * microseconds. */
   uint64_t nQVOXM110_getTimerCount(void);
   /* Length of one timer tick in microseconds; never 0. */
   uint32_t nQVOXM100_getTimerInterval(void);
   /* Rising count of nanoseconds. */
   uint64_t nQVOXM1_getMonotonicCounter(void);
   /* Seconds and microseconds since 1970-01-01 00:00 UTC. */
   void nQVOXM100_getTimeOfDay(uint32_t* seconds, uint32_t* microseconds);
   /* Sleeps for about `microseconds` (0 or less: gives up the processor once). Thread
    * context only. */
   void nQVOXM250_sleepTimeout(int32_t microseconds);

#ifdef __cplusplus
}
#endif

#endif
