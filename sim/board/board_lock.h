// The board model's lock: one thread at a time inside the model.
//
// It is recursive, as the model needs: a hook runs inside an access and may call the model's
// own methods, which take the lock again. It is light where the model is hot (every MMIO
// access takes it once): free, it is taken with one compare-and-swap and let go with one
// exchange; taken again by its owner, it only counts. A thread that finds it held spins a
// little, then sleeps on the lock's word until the owner lets it go.
//
// Misuse ends the process with a message: letting go of a lock that the thread does not hold,
// or more often than it took it.
//
// It meets the standard library's Lockable requirements (std::lock_guard, std::unique_lock,
// std::scoped_lock).
#pragma once

#include <atomic>
#include <cstdint>

namespace qvsim::board
{

class BoardLock
{
public:
   BoardLock() = default;
   BoardLock(const BoardLock&) = delete;
   BoardLock& operator=(const BoardLock&) = delete;

   void lock()
   {
      const uintptr_t me = self();
      // Only this thread ever stores its own token, so a relaxed load that sees it is exact.
      if (owner_.load(std::memory_order_relaxed) == me)
      {
         ++depth_;
         return;
      }
      uint32_t expected = kFree;
      if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed))
      {
         lockContended();
      }
      owner_.store(me, std::memory_order_relaxed);
      depth_ = 1;
   }

   bool try_lock()
   {
      const uintptr_t me = self();
      if (owner_.load(std::memory_order_relaxed) == me)
      {
         ++depth_;
         return true;
      }
      uint32_t expected = kFree;
      if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed))
      {
         return false;
      }
      owner_.store(me, std::memory_order_relaxed);
      depth_ = 1;
      return true;
   }

   void unlock()
   {
      if (owner_.load(std::memory_order_relaxed) != self() || depth_ == 0)
      {
         misuse();
      }
      if (--depth_ != 0)
      {
         return;
      }
      owner_.store(0, std::memory_order_relaxed);
      if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers)
      {
         wakeOne();
      }
   }

   // Whether the calling thread holds the lock.
   bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == self(); }

private:
   static constexpr uint32_t kFree = 0;
   static constexpr uint32_t kHeld = 1;
   static constexpr uint32_t kHeldWithSleepers = 2;

   // A token of the calling thread, never 0: the address of a byte of its own.
   static uintptr_t self()
   {
      static thread_local char token;
      return reinterpret_cast<uintptr_t>(&token);
   }

   void lockContended();
   void wakeOne();
   [[noreturn]] static void misuse();

   std::atomic<uint32_t> state_{kFree};
   std::atomic<uintptr_t> owner_{0};
   unsigned depth_ = 0;  // changed only by the owner
};

}  // namespace qvsim::board
