// A chain of four threads that pass a token through condition variables: the floor under the
// interrupt-to-waiter latency. The driver's wake path passes the event from the thread that
// moves the count to the interrupt thread, the DPC, the worker "qv5917_driver" and the waiting
// thread: four handoffs. sample() times one pass from the first signal to the last thread's
// wake; the chain's threads live as long as the chain, so samples can be interleaved with
// samples of the path they are the floor of.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvbench
{

class HandoffChain
{
public:
   static constexpr size_t kHandoffs = 4;
   using Clock = std::chrono::steady_clock;

   HandoffChain()
   {
      for (size_t i = 0; i < kHandoffs; ++i)
      {
         threads_[i] = std::thread(
             [this, i]
             {
                while (stages_[i].take())
                {
                   if (i + 1 < kHandoffs)
                   {
                      stages_[i + 1].pass();
                   }
                   else
                   {
                      woken_ = Clock::now();
                      done_.pass();
                   }
                }
             });
      }
   }
   ~HandoffChain()
   {
      for (Stage& stage : stages_)
      {
         stage.stop();
      }
      for (std::thread& thread : threads_)
      {
         thread.join();
      }
   }
   HandoffChain(const HandoffChain&) = delete;
   HandoffChain& operator=(const HandoffChain&) = delete;

   // One pass through the four handoffs, in microseconds.
   double sample()
   {
      const Clock::time_point start = Clock::now();
      stages_[0].pass();
      done_.take();
      return std::chrono::duration<double, std::micro>(woken_ - start).count();
   }

private:
   struct Stage
   {
      std::mutex mutex;
      std::condition_variable wake;
      bool token = false;
      bool quit = false;

      void pass()
      {
         {
            std::lock_guard<std::mutex> guard(mutex);
            token = true;
         }
         wake.notify_one();
      }
      // False once the chain is told to quit.
      bool take()
      {
         std::unique_lock<std::mutex> lock(mutex);
         wake.wait(lock, [this] { return token || quit; });
         token = false;
         return !quit;
      }
      void stop()
      {
         {
            std::lock_guard<std::mutex> guard(mutex);
            quit = true;
         }
         wake.notify_one();
      }
   };

   std::array<Stage, kHandoffs> stages_;
   Stage done_;
   Clock::time_point woken_;  // written by the last thread before it passes to done_
   std::array<std::thread, kHandoffs> threads_;
};

}  // namespace qvbench
