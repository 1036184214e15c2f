// Runs a call on a thread of its own and returns once that thread sleeps in a single-use
// event wait (a semaphore or event of the stand-in kernel layer):
//
//   auto waiting = qvtest::asyncUntilBlocked([&] { return waitForBytes(...); });
//   ... wake it ...
//   EXPECT_EQ(waiting.get(), ...);
//
// It watches that very thread, so the stand-in's own interrupt and work threads, which block
// and wake at any time, cannot make it return early. When the call may block briefly on its
// way (a semaphore used as a lock, say), `armed` names what must be true of the board before
// the sleep that counts: it is polled first, and the thread must sleep after it held. A failed
// expectation when either has not happened within five seconds.
#pragma once

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <qvsim/sync.h>

namespace qvtest
{

// Polls `condition` (in real time) until it holds; false after `timeoutMs`.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 5000)
{
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
   while (!condition())
   {
      if (std::chrono::steady_clock::now() > deadline)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
   }
   return true;
}

template <typename Call, typename Armed>
auto asyncUntilBlocked(Call call, Armed armed) -> std::future<decltype(call())>
{
   std::promise<std::thread::id> started;
   std::future<std::thread::id> thread = started.get_future();
   auto future = std::async(std::launch::async, [&started, call = std::move(call)]() mutable {
      started.set_value(std::this_thread::get_id());
      return call();
   });
   const std::thread::id id = thread.get();
   EXPECT_TRUE(eventually(armed)) << "the call never got as far as it should before sleeping";
   EXPECT_TRUE(qvsim::waitForThreadBlocked(id)) << "the call never went to sleep";
   return future;
}

template <typename Call>
auto asyncUntilBlocked(Call call) -> std::future<decltype(call())>
{
   return asyncUntilBlocked(std::move(call), [] { return true; });
}

}  // namespace qvtest
