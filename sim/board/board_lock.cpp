#include <board/board_lock.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qvsim::board
{

void BoardLock::lockContended()
{
   // The owner is usually inside one short access: a few tries before sleeping.
   for (int attempt = 0; attempt < 64; ++attempt)
   {
      uint32_t expected = kFree;
      if (state_.load(std::memory_order_relaxed) == kFree &&
          state_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      {
         return;
      }
      if (attempt >= 32)
      {
         std::this_thread::yield();
      }
   }
   // Marks the lock as slept on; the thread that takes it this way keeps the mark, since
   // others may still sleep on it (the next release then wakes one of them for nothing).
   while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
   {
      state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
   }
}

void BoardLock::wakeOne()
{
   state_.notify_one();
}

void BoardLock::misuse()
{
   std::fprintf(stderr, "board lock released by a thread that does not hold it\n");
   std::abort();
}

}  // namespace qvsim::board
