// The board model's lock: recursive for its owner, exclusive between threads (also when they
// sleep on it), and a release by a thread that does not hold it ends the process.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <board/board_lock.h>

namespace
{

using qvsim::board::BoardLock;

bool takenElsewhere(BoardLock& lock)
{
   bool taken = false;
   std::thread other(
       [&]
       {
          taken = lock.try_lock();
          if (taken)
          {
             lock.unlock();
          }
       });
   other.join();
   return taken;
}

TEST(BoardLockTest, ItsOwnerTakesItAgainAndOnlyTheLastReleaseFreesIt)
{
   BoardLock lock;
   lock.lock();
   EXPECT_TRUE(lock.try_lock());
   lock.lock();
   EXPECT_TRUE(lock.heldByThisThread());
   EXPECT_FALSE(takenElsewhere(lock));
   lock.unlock();
   lock.unlock();
   EXPECT_FALSE(takenElsewhere(lock));
   lock.unlock();
   EXPECT_FALSE(lock.heldByThisThread());
   EXPECT_TRUE(takenElsewhere(lock));
}

// Threads that spin and threads that sleep on the lock: every nested update of a plain counter
// is kept (ThreadSanitizer sees a race if two threads were ever inside at once).
TEST(BoardLockTest, ThreadsAreExclusiveUnderContention)
{
   BoardLock lock;
   uint64_t counter = 0;
   constexpr int kThreads = 4;
   constexpr int kRounds = 5000;
   std::atomic<bool> go{false};
   std::vector<std::thread> threads;
   for (int t = 0; t < kThreads; ++t)
   {
      threads.emplace_back(
          [&]
          {
             while (!go.load())
             {
             }
             for (int i = 0; i < kRounds; ++i)
             {
                std::lock_guard<BoardLock> outer(lock);
                std::lock_guard<BoardLock> inner(lock);
                const uint64_t seen = counter;
                if (i % 64 == 0)
                {
                   std::this_thread::yield();  // held long enough for the others to sleep
                }
                counter = seen + 1;
             }
          });
   }
   go = true;
   for (std::thread& thread : threads)
   {
      thread.join();
   }
   EXPECT_EQ(counter, static_cast<uint64_t>(kThreads) * kRounds);
   EXPECT_TRUE(takenElsewhere(lock));
}

TEST(BoardLockDeathTest, AReleaseByAThreadThatDoesNotHoldItEndsTheProcess)
{
   BoardLock lock;
   EXPECT_DEATH(lock.unlock(), "board lock released by a thread that does not hold it");
   lock.lock();
   EXPECT_DEATH(std::thread([&] { lock.unlock(); }).join(),
                "board lock released by a thread that does not hold it");
   lock.unlock();
}

}  // namespace
