// A clock of the calling thread's processor time, for tests that bound how long some
// code takes: a thread that waits for a processor on a loaded machine, or is put aside for
// another, does not count, where a wall clock would charge it all.
//
//   using Clock = qvtest::ThreadCpuClock;
//   const Clock::time_point start = Clock::now();
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace qvtest
{

struct ThreadCpuClock
{
   using duration = std::chrono::nanoseconds;
   using rep = duration::rep;
   using period = duration::period;
   using time_point = std::chrono::time_point<ThreadCpuClock>;
   static constexpr bool is_steady = true;

   static time_point now() noexcept
   {
      timespec now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      return time_point(duration(static_cast<rep>(now.tv_sec) * 1000000000 + now.tv_nsec));
   }
};

}  // namespace qvtest
