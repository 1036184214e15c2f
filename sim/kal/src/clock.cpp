// Stand-in clock of the kernel layer: real or virtual time (see qvsim/clock.h).
#include <qvoxm/time.h>
#include <qvsim/clock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "clock_internal.h"
#include "common_internal.h"

namespace
{

// Serves the layer's counters, time of day and sleeps from either the host clocks or one shared
// virtual nanosecond count, chosen by an atomic mode flag on each call. In virtual mode a sleep
// moves the count forward and returns at once, and repeated reads of an unmoving count eventually
// push it on too, so polling loops end. Sleeps are logged in both modes under a mutex; the rest of
// the shared state is atomic.
constexpr std::uint32_t kDefaultTimerIntervalUs = 4000;
constexpr std::size_t kMaxSleepLogEntries = 1000000;
constexpr int kBusyReadsBeforeAdvance = 100;
constexpr std::uint64_t kBusyReadAdvanceNs = 1000;

std::atomic<bool> gVirtual{false};
std::atomic<std::uint64_t> gVirtualNs{0};
// Bumped whenever the virtual time is set or the mode changes, so that the busy-wait
// accounting of every thread starts again.
std::atomic<std::uint64_t> gEpoch{0};
std::atomic<std::uint32_t> gTimerIntervalUs{kDefaultTimerIntervalUs};

std::mutex gLogMutex;
std::vector<std::int32_t> gSleepLog;

const std::chrono::steady_clock::time_point gRealStart = std::chrono::steady_clock::now();

struct BusyReadState
{
   // No real epoch is expected to reach this value, so a thread's first read starts a fresh count.
   std::uint64_t epoch = ~0ull;
   std::uint64_t lastValue = 0;
   int sameReads = 0;
};
thread_local BusyReadState tlBusy;

std::uint64_t realNanoseconds()
{
   auto d = std::chrono::steady_clock::now() - gRealStart;
   // Offset so that the counter never reads 0.
   return static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) +
          1000000000ull;
}

// Virtual time as a clock read sees it: a thread that keeps reading an unmoving clock is
// spinning, and spinning costs time.
std::uint64_t readVirtualClock()
{
   std::uint64_t epoch = gEpoch.load();
   std::uint64_t v = gVirtualNs.load();
   BusyReadState& s = tlBusy;
   // The first read of a value only records it. With the clock at 5000, that read and 99 repeats
   // return 5000; the 100th repeat returns 6000. The count is not cleared by the thread's own
   // advance, so each further read adds another 1000 ns until something else moves the clock or
   // the epoch changes.
   if (s.epoch != epoch || s.lastValue != v)
   {
      s.epoch = epoch;
      s.sameReads = 0;
   }
   else if (++s.sameReads >= kBusyReadsBeforeAdvance)
   {
      v = gVirtualNs.fetch_add(kBusyReadAdvanceNs) + kBusyReadAdvanceNs;
   }
   s.lastValue = v;
   return v;
}

std::uint64_t nowNanoseconds()
{
   return gVirtual.load() ? readVirtualClock() : realNanoseconds();
}

}  // namespace

namespace qvsim::detail
{

bool clockIsVirtual()
{
   return gVirtual.load();
}

std::uint64_t advanceVirtualTimeTo(std::uint64_t nanoseconds)
{
   std::uint64_t cur = gVirtualNs.load();
   // A failed exchange reloads cur, so the loop also ends when another thread has already moved
   // the time to the target or past it. After a successful exchange cur still holds the older,
   // smaller value, which is why the return picks the target then.
   while (cur < nanoseconds && !gVirtualNs.compare_exchange_weak(cur, nanoseconds))
   {
   }
   return cur < nanoseconds ? nanoseconds : cur;
}

std::uint64_t peekVirtualTime()
{
   return gVirtualNs.load();
}

}  // namespace qvsim::detail

namespace qvsim
{

void useVirtualClock(std::uint64_t startNanoseconds)
{
   // The start time is stored before the mode flips, so a reader that sees virtual mode does not
   // get a stale time from before.
   gVirtualNs.store(startNanoseconds);
   gEpoch.fetch_add(1);
   gVirtual.store(true);
   clearSleepLog();
}

void useRealClock()
{
   gVirtual.store(false);
   gEpoch.fetch_add(1);
}

bool isVirtualClock()
{
   return gVirtual.load();
}

std::uint64_t virtualTime()
{
   return gVirtualNs.load();
}

void setVirtualTime(std::uint64_t nanoseconds)
{
   // Unlike the advancing calls, this may move time backwards.
   gVirtualNs.store(nanoseconds);
   gEpoch.fetch_add(1);
}

void advanceVirtualTime(std::uint64_t nanoseconds)
{
   gVirtualNs.fetch_add(nanoseconds);
}

void setTimerInterval(std::uint32_t microseconds)
{
   // Zero is ignored because the timer count divides by the interval.
   if (microseconds != 0)
   {
      gTimerIntervalUs.store(microseconds);
   }
}

std::vector<std::int32_t> sleepLog()
{
   std::lock_guard<std::mutex> lock(gLogMutex);
   return gSleepLog;
}

void clearSleepLog()
{
   std::lock_guard<std::mutex> lock(gLogMutex);
   gSleepLog.clear();
}

void resetClock()
{
   useRealClock();
   gVirtualNs.store(0);
   gTimerIntervalUs.store(kDefaultTimerIntervalUs);
   clearSleepLog();
}

}  // namespace qvsim

extern "C"
{
   uint64_t nQVOXM110_getTimerCount(void)
   {
      // Whole intervals only: 10,000,000 ns at 4000 us gives 2. Changing the interval rescales the
      // count at once.
      return nowNanoseconds() / 1000u / gTimerIntervalUs.load();
   }

   uint32_t nQVOXM100_getTimerInterval(void)
   {
      return gTimerIntervalUs.load();
   }

   uint64_t nQVOXM1_getMonotonicCounter(void)
   {
      return nowNanoseconds();
   }

   void nQVOXM100_getTimeOfDay(uint32_t* seconds, uint32_t* microseconds)
   {
      std::uint64_t us;
      if (gVirtual.load())
      {
         // Read directly, so time-of-day calls do not count as busy reads. 2,500,000,000 ns yields
         // 2 s and 500000 us.
         us = gVirtualNs.load() / 1000u;
      }
      else
      {
         us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
      }
      if (seconds != nullptr)
      {
         *seconds = static_cast<uint32_t>(us / 1000000u);
      }
      if (microseconds != nullptr)
      {
         *microseconds = static_cast<uint32_t>(us % 1000000u);
      }
   }

   void nQVOXM250_sleepTimeout(int32_t microseconds)
   {
      qvsim::detail::requireThreadContext("sleep");
      if (qvsim::detail::spinLocksHeldByThisThread() != 0)
      {
         std::fprintf(stderr, "qvoxm stand-in: sleep while holding a spin lock\n");
         std::abort();
      }
      {
         std::lock_guard<std::mutex> lock(gLogMutex);
         // When full, the log drops new entries but the sleep still happens. Zero and negative
         // requests are logged as given.
         if (gSleepLog.size() < kMaxSleepLogEntries)
         {
            gSleepLog.push_back(microseconds);
         }
      }
      if (gVirtual.load())
      {
         // Widened before multiplying, since 32 bits would overflow beyond about 4.29 s. A request
         // of zero or less still costs 1 us, so a loop of such sleeps makes progress.
         gVirtualNs.fetch_add(microseconds > 0 ? static_cast<std::uint64_t>(microseconds) * 1000u
                                               : 1000u);
         return;
      }
      if (microseconds <= 0)
      {
         std::this_thread::yield();
      }
      else
      {
         std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      }
   }

}  // extern "C"
