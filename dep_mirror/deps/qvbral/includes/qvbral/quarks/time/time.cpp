// Timebase resolutions and the absolute time.
#include <qvbral/quarks/time/time.h>

nQVBRAL200_tTimerResolutions nQVBRAL200_timerResolutions = {0, nQVBRAL200_kMicroseconds, 0,
                                                            nQVBRAL200_kNanoseconds, false};

// Reached through nQVBRAL200_ensureTimerResolutions, which the timebases call before they read a
// resolution or unit. The fields are stored one by one, and the flag follows them.
void nQVBRAL200_initializeTimerResolutions()
{
   nQVBRAL200_tTimerResolutions& r = nQVBRAL200_timerResolutions;
   __atomic_store_n(&r.efficientUnit, nQVBRAL200_kMicroseconds, __ATOMIC_RELAXED);
   __atomic_store_n(&r.preciseUnit, nQVBRAL200_kNanoseconds, __ATOMIC_RELAXED);
   const uint64_t efficient = nQVOXM100_getTimerInterval();
   // One nanosecond in the precise unit.
   const uint64_t precise = nQVBRAL200_convertTime(1, nQVBRAL200_kNanoseconds, r.preciseUnit);
   __atomic_store_n(&r.efficientResolution, efficient, __ATOMIC_RELAXED);
   __atomic_store_n(&r.preciseResolution, precise, __ATOMIC_RELAXED);
   // Each timebase multiplies its counter by its resolution, so a 0 would freeze its clock and its
   // timeouts would never pass.
   if (efficient == 0 || precise == 0)
   {
      qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT",
                                 "Timer resolution wrong, efficient: %lu, precise: %lu\n",
                                 (unsigned long)efficient, (unsigned long)precise);
   }
   // The release store pairs with the acquire load in nQVBRAL200_ensureTimerResolutions: a thread
   // that sees true also sees the resolutions and units stored above.
   __atomic_store_n(&r.resolutionsInitialized, true, __ATOMIC_RELEASE);
}

// Seconds are widened to 64 bits before the epoch offset is added, so the sum cannot wrap at 32
// bits. The fraction comes out slightly low because its factor is truncated: 500000 microseconds
// give 9223372036854500000, just under 2^63, which is half a second.
void nQVBRAL200_getAbsoluteTime(nQVBRAL200_tAbsoluteTime* absoluteTime)
{
   QVSDBG_ASSERT(absoluteTime != NULL);
   uint32_t seconds = 0;
   uint32_t microseconds = 0;
   nQVOXM100_getTimeOfDay(&seconds, &microseconds);
   // Seconds from 1904-01-01 to 1970-01-01.
   absoluteTime->seconds = static_cast<uint64_t>(seconds) + 2082844800u;
   // 2^64 / 10^6, truncated.
   absoluteTime->fraction = static_cast<uint64_t>(microseconds) * 18446744073709ull;
}
