// Time of the platform: time units and their conversion, the two timebases, timers,
// timeouts that sleep or spin until they have passed, and the 1904-based absolute time.
//
// Timebases: tTimebaseEfficient counts kernel timer ticks (resolution: the timer interval,
// in microseconds); tTimebasePrecise reads the monotonic counter (resolution 1 ns).
// A timeout stores its value in the timebase's unit plus one timebase tick, so it has
// passed only once strictly more than the requested time has elapsed.
#pragma once

#include <stdint.h>

#include <qvoxm/time.h>
#include <qvsdbg/qvsdbg.h>

// ---------------------------------------------------------------- units

typedef uint32_t nQVBRAL200_tTimeUnit;

constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kPicoseconds = 0;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kNanoseconds = 1;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kMicroseconds = 2;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kMilliseconds = 3;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kSeconds = 4;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kMinutes = 5;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kHours = 6;
constexpr nQVBRAL200_tTimeUnit nQVBRAL200_kInvalid = 0xefffffffu;

// Converts value between units. Upwards truncates; downwards is exact but may wrap beyond
// 64 bits. A unit above hours halts.
inline uint64_t nQVBRAL200_convertTime(uint64_t value, nQVBRAL200_tTimeUnit convertFrom,
                                       nQVBRAL200_tTimeUnit convertTo)
{
   QVSDBG_ASSERT_MSG(convertFrom <= nQVBRAL200_kHours, "Conversion unit is out of range (%lu)",
                     (unsigned long)convertFrom);
   QVSDBG_ASSERT_MSG(convertTo <= nQVBRAL200_kHours, "Conversion unit is out of range (%lu)",
                     (unsigned long)convertTo);
   nQVBRAL200_tTimeUnit unit = convertFrom;
   while (unit > convertTo)
   {
      value *= (unit <= nQVBRAL200_kSeconds) ? 1000u : 60u;
      --unit;
   }
   while (unit < convertTo)
   {
      value /= (unit <= nQVBRAL200_kMilliseconds) ? 1000u : 60u;
      ++unit;
   }
   return value;
}

// ---------------------------------------------------------------- timebase resolutions

struct nQVBRAL200_tTimerResolutions
{
   uint64_t efficientResolution;        // the kernel timer interval
   nQVBRAL200_tTimeUnit efficientUnit;  // microseconds
   uint64_t preciseResolution;          // 1
   nQVBRAL200_tTimeUnit preciseUnit;    // nanoseconds
   bool resolutionsInitialized;         // set last
};

extern nQVBRAL200_tTimerResolutions nQVBRAL200_timerResolutions;

// Sets the resolution fields (halts when a resolution is 0). Two threads may run it at
// once: both write the same values.
void nQVBRAL200_initializeTimerResolutions();

inline void nQVBRAL200_ensureTimerResolutions()
{
   if (!__atomic_load_n(&nQVBRAL200_timerResolutions.resolutionsInitialized, __ATOMIC_ACQUIRE))
   {
      nQVBRAL200_initializeTimerResolutions();
   }
}

inline uint64_t nQVBRAL200_getTimerCount()
{
   return nQVOXM110_getTimerCount();
}

// ---------------------------------------------------------------- absolute time

struct nQVBRAL200_tAbsoluteTime
{
   uint64_t fraction;  // units of 2^-64 s
   uint64_t seconds;   // since 1904-01-01 00:00 UTC
};

void nQVBRAL200_getAbsoluteTime(nQVBRAL200_tAbsoluteTime* absoluteTime);

namespace nQVBRAL000
{

// ---------------------------------------------------------------- timebases

class tTimebaseEfficient
{
public:
   static uint64_t now()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVOXM110_getTimerCount() * nQVBRAL200_timerResolutions.efficientResolution;
   }
   static uint64_t getResolution()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVBRAL200_timerResolutions.efficientResolution;
   }
   static nQVBRAL200_tTimeUnit getUnit()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVBRAL200_timerResolutions.efficientUnit;
   }
};

class tTimebasePrecise
{
public:
   static uint64_t now()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVOXM1_getMonotonicCounter() * nQVBRAL200_timerResolutions.preciseResolution;
   }
   static uint64_t getResolution()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVBRAL200_timerResolutions.preciseResolution;
   }
   static nQVBRAL200_tTimeUnit getUnit()
   {
      nQVBRAL200_ensureTimerResolutions();
      return nQVBRAL200_timerResolutions.preciseUnit;
   }
};

// ---------------------------------------------------------------- time wasters

// Sleeps in the kernel for the remaining time, in whole milliseconds (truncated): with
// less than a millisecond left it sleeps 0 microseconds and the caller reads the clock
// again. Thread context only.
class tTimeWasterSleep
{
public:
   static void wasteTime(uint64_t elapsed, uint64_t timeout, nQVBRAL200_tTimeUnit unit)
   {
      const uint64_t elapsedNs = nQVBRAL200_convertTime(elapsed, unit, nQVBRAL200_kNanoseconds);
      const uint64_t timeoutNs = nQVBRAL200_convertTime(timeout, unit, nQVBRAL200_kNanoseconds);
      const uint64_t remainingNs = (timeoutNs > elapsedNs) ? timeoutNs - elapsedNs : 0;
      uint64_t ms =
          nQVBRAL200_convertTime(remainingNs, nQVBRAL200_kNanoseconds, nQVBRAL200_kMilliseconds);
      // The kernel sleep takes a signed 32-bit count of microseconds; a longer rest is
      // slept in several turns, since the caller reads the clock after each one.
      const uint64_t kMaxSleepMs = 2147483;
      if (ms > kMaxSleepMs)
      {
         ms = kMaxSleepMs;
      }
      nQVOXM250_sleepTimeout(static_cast<int32_t>(ms * 1000u));
   }
};

// Busy-waits: nothing to do but read the clock again.
class tTimeWasterSpin
{
public:
   static void wasteTime(uint64_t, uint64_t, nQVBRAL200_tTimeUnit) {}
};

// ---------------------------------------------------------------- timer and timeout

template <class tTimebase>
class tTimer
{
public:
   tTimer() : startCount(0), elapsed(0), _started(false) {}

   void start()
   {
      QVSDBG_ASSERT_MSG(!_started, "WTF? Timer was already started!\n");
      startCount = tTimebase::now();
      _started = true;
   }

   bool isRunning() const { return _started; }

   // Elapsed time in the timebase's unit.
   uint64_t getElapsedTime() const
   {
      return _started ? elapsed + (tTimebase::now() - startCount) : elapsed;
   }

protected:
   uint64_t startCount;
   uint64_t elapsed;
   bool _started;
};

template <class tTimeWaster, class tTimebase>
class tTimeout : public tTimer<tTimebase>
{
public:
   tTimeout() : _timeoutValue(0), _timeoutUnit(nQVBRAL200_kInvalid) {}

   // Stores value (in unit) in the timebase's unit, plus one timebase tick unless that
   // would overflow.
   void setTimeout(uint64_t value, nQVBRAL200_tTimeUnit unit)
   {
      const nQVBRAL200_tTimeUnit timebaseUnit = tTimebase::getUnit();
      const uint64_t converted = nQVBRAL200_convertTime(value, unit, timebaseUnit);
      const uint64_t resolution = tTimebase::getResolution();
      _timeoutValue = (converted > UINT64_MAX - resolution) ? converted : converted + resolution;
      _timeoutUnit = timebaseUnit;
   }

   uint64_t getTimeoutValue() const { return _timeoutValue; }
   nQVBRAL200_tTimeUnit getTimeoutUnit() const { return _timeoutUnit; }

   // True once the elapsed time has reached the stored timeout.
   bool isTimedOut() const
   {
      QVSDBG_ASSERT_MSG(_timeoutUnit != nQVBRAL200_kInvalid, "timeout not set!\n");
      return _timeoutValue <= elapsedInTimeoutUnit();
   }

   // Returns once the timeout has passed; a timeout of 0 returns at once.
   void waitForTimeout()
   {
      QVSDBG_ASSERT_MSG(_timeoutUnit != nQVBRAL200_kInvalid, "timeout not set!\n");
      QVSDBG_ASSERT_MSG(tTimer<tTimebase>::isRunning(), "timer not running!\n");
      for (;;)
      {
         QVSDBG_ASSERT_MSG(_timeoutUnit != nQVBRAL200_kInvalid, "timeout not set!");
         const uint64_t elapsedNow = elapsedInTimeoutUnit();
         if (_timeoutValue <= elapsedNow)
         {
            return;
         }
         tTimeWaster::wasteTime(elapsedNow, _timeoutValue, _timeoutUnit);
      }
   }

private:
   uint64_t elapsedInTimeoutUnit() const
   {
      return nQVBRAL200_convertTime(tTimer<tTimebase>::getElapsedTime(), tTimebase::getUnit(),
                                    _timeoutUnit);
   }

   uint64_t _timeoutValue;
   nQVBRAL200_tTimeUnit _timeoutUnit;
};

}  // namespace nQVBRAL000
