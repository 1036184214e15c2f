// Test controls of the stand-in clock (nQVOXM110_getTimerCount, nQVOXM1_getMonotonicCounter,
// nQVOXM100_getTimeOfDay, nQVOXM250_sleepTimeout and the timed single-use event waits).
//
// Real time (the default): the counters follow the host's steady clock, the time of day
// the host's wall clock, and sleeps and timed waits take real time.
//
// Virtual time: nothing moves by itself. The monotonic counter reads the virtual time in
// nanoseconds, the timer count is (virtual time in microseconds) / timer interval, and the
// time of day is the virtual time read as time since 1970-01-01 (virtual time 0 is Unix
// second 0). Then:
//  - nQVOXM250_sleepTimeout(us) returns at once and advances the virtual time by `us`, or
//    by 1 microsecond when `us` is 0 or less;
//  - a timed single-use event wait that finds its event released returns at once; otherwise
//    it moves the virtual time forward to its deadline (start + milliseconds; never
//    backwards), calls the time-out callback, and then waits for the release as usual;
//  - a thread that reads the clock (counter or tick count) 100 times in a row without the
//    virtual time moving is busy-waiting: each further such read advances the virtual time
//    by 1 microsecond, so spinning waits end.
// All controls may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace qvsim
{

// Switches to virtual time, starting at `startNanoseconds`; clears the sleep log.
void useVirtualClock(std::uint64_t startNanoseconds = 0);
// Switches back to real time (the default).
void useRealClock();
bool isVirtualClock();

// Virtual time in nanoseconds (only meaningful under virtual time).
std::uint64_t virtualTime();
void setVirtualTime(std::uint64_t nanoseconds);
void advanceVirtualTime(std::uint64_t nanoseconds);

// Length of a timer tick in microseconds (default 4000); 0 is refused and ignored. The
// driver reads the interval once, on its first use of a timebase, and keeps it.
void setTimerInterval(std::uint32_t microseconds);

// The arguments of every nQVOXM250_sleepTimeout call (real or virtual time), in order, since
// the last clear (at most 1,000,000 entries are kept).
std::vector<std::int32_t> sleepLog();
void clearSleepLog();

// Puts everything back to the defaults: real time, interval 4000, empty sleep log.
void resetClock();

// RAII helper for tests: virtual time while it lives, real time again afterwards.
class VirtualClockScope
{
public:
   explicit VirtualClockScope(std::uint64_t startNanoseconds = 0)
   {
      useVirtualClock(startNanoseconds);
   }
   ~VirtualClockScope() { resetClock(); }
   VirtualClockScope(const VirtualClockScope&) = delete;
   VirtualClockScope& operator=(const VirtualClockScope&) = delete;
};

}  // namespace qvsim
