// A call on a thread of its own, held inside its work: at the first kernel mutex it goes for,
// which lies behind its IO gate (the gate takes none), so the call counts as IO in flight.
//
//   qvtest::HeldCall held([&] { return call(s, "storageMap_flush", ...).status; });
//   ASSERT_TRUE(held.held());
//   ... suspend, reset, power down beside it ...
//   EXPECT_EQ(held.result("the flush"), 0);     // lets it go on and waits for its answer
//
// One at a time: it takes the stand-in's mutex hook (qvsim::setBeforeMutexAcquireHook) while
// it lives. A call that never ends stops the program with the reason (finishedWithin).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <qvsim/sync.h>

#include "call_beside.h"

namespace qvtest
{

class HeldCall
{
public:
   explicit HeldCall(std::function<int32_t()> call)
   {
      qvsim::setBeforeMutexAcquireHook(
          [this](nQVOXM_tMutex)
          {
             std::unique_lock<std::mutex> lock(mutex_);
             if (std::this_thread::get_id() != thread_ || state_ != kRunning)
             {
                return;
             }
             state_ = kHeld;
             changed_.notify_all();
             changed_.wait(lock, [this] { return state_ == kReleased; });
          });
      std::promise<void> started;
      std::future<void> ready = started.get_future();
      future_ = std::async(std::launch::async,
                           [this, call = std::move(call), &started]
                           {
                              {
                                 std::lock_guard<std::mutex> lock(mutex_);
                                 thread_ = std::this_thread::get_id();
                              }
                              started.set_value();
                              return call();
                           });
      ready.wait();
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ == kHeld; });
   }
   ~HeldCall()
   {
      release();
      if (future_.valid())
      {
         future_.wait();
      }
      qvsim::setBeforeMutexAcquireHook({});
   }
   HeldCall(const HeldCall&) = delete;
   HeldCall& operator=(const HeldCall&) = delete;

   // Whether the call came to a mutex (else it ran to its end without one).
   bool held() const { return held_; }
   void release()
   {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = kReleased;
      changed_.notify_all();
   }
   int32_t result(const char* what)
   {
      release();
      return finishedWithin(future_, 60, what);
   }

private:
   enum State
   {
      kRunning,
      kHeld,
      kReleased
   };
   std::mutex mutex_;
   std::condition_variable changed_;
   std::thread::id thread_;
   State state_ = kRunning;
   bool held_ = false;
   std::future<int32_t> future_;
};

}  // namespace qvtest
