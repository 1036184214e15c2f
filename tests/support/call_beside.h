// Two calls of one client on two threads, the second at a precise moment of the first: the
// moment the first call's thread goes for a kernel mutex that `moment` picks.
//
//   const qvtest::BesidePair pair = qvtest::runBeside(
//       [&] { return call(a, "dravk_cleanup").status; },           // on a thread of its own
//       [&](nQVOXM_tMutex mutex) { return mutex == listLock; },    // asked before each mutex
//       [&] { return reserve(a); });                               // runs to its end there
//
// The first call's thread waits in the hook, before it tries that mutex, until the second
// call has ended. When the moment never comes, the second call runs after the first
// (`inside` false). A call that never ends stops the program at once with the reason instead
// of leaving threads behind that nothing wakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <qvsim/sync.h>

namespace qvtest
{

template <typename T>
T finishedWithin(std::future<T>& future, int seconds, const char* what)
{
   if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
   {
      std::fprintf(stderr, "FAILED: %s never ended\n", what);
      std::fflush(stderr);
      std::_Exit(1);
   }
   return future.get();
}

struct BesidePair
{
   int32_t call;    // what the first call answered
   int32_t beside;  // what the second call answered
   bool inside;     // whether the second ran at the moment (else after the first)
};

template <typename Call, typename Moment, typename Beside>
BesidePair runBeside(Call call, Moment moment, Beside beside, int seconds = 30)
{
   std::mutex idMutex;
   std::thread::id caller;
   std::optional<int32_t> besideStatus;
   qvsim::setBeforeMutexAcquireHook(
       [&](nQVOXM_tMutex mutex)
       {
          {
             std::lock_guard<std::mutex> lock(idMutex);
             if (std::this_thread::get_id() != caller)
             {
                return;
             }
          }
          if (!besideStatus && moment(mutex))
          {
             auto running = std::async(std::launch::async, beside);
             besideStatus = finishedWithin(running, seconds, "the call beside");
          }
       });
   auto calling = std::async(std::launch::async,
                             [&]
                             {
                                {
                                   std::lock_guard<std::mutex> lock(idMutex);
                                   caller = std::this_thread::get_id();
                                }
                                return call();
                             });
   BesidePair pair{};
   pair.call = finishedWithin(calling, seconds, "the call");
   qvsim::setBeforeMutexAcquireHook({});
   pair.inside = besideStatus.has_value();
   pair.beside = pair.inside ? *besideStatus : beside();
   return pair;
}

}  // namespace qvtest
