// The stand-in kernel layer families of the foundation: heap and fault injection, memory
// copy and fill, debugger output and formatting, halt, thread identity, atomics, kernel
// mutexes and spin locks.

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qvtest.h"

#include <qvoxm/atomic.h>
#include <qvoxm/debug.h>
#include <qvoxm/heap.h>
#include <qvoxm/sync.h>
#include <qvoxm/thread.h>

#include <qvsim/sync.h>

#include <sanitizer/asan_interface.h>

namespace
{

class StandInTest : public qvtest::KernelHeapTest
{
};

int32_t format(char* buffer, size_t size, const char* fmt, ...)
{
   va_list args;
   va_start(args, fmt);
   const int32_t n = nQVOXM100_vsnPrintf(buffer, size, fmt, args);
   va_end(args);
   return n;
}

TEST_F(StandInTest, HeapCountsLiveBlocks)
{
   const uint64_t live = qvsim::heap::liveCount();
   const uint64_t bytes = qvsim::heap::liveBytes();
   void* a = nQVOXM100_malloc(10);
   void* b = nQVOXM100_malloc(0);
   ASSERT_NE(a, nullptr);
   ASSERT_NE(b, nullptr);
   EXPECT_NE(a, b);
   EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
   EXPECT_EQ(qvsim::heap::liveCount(), live + 2);
   EXPECT_EQ(qvsim::heap::liveBytes(), bytes + 10);
   EXPECT_TRUE(qvsim::heap::isLive(b));
   nQVOXM100_free(a);
   nQVOXM100_free(b);
   nQVOXM100_free(nullptr);
   EXPECT_EQ(qvsim::heap::liveCount(), live);
   EXPECT_EQ(qvsim::heap::lastFreed(), b);

   // An absurd size is refused, as a kernel heap does, and leaves nothing live.
   EXPECT_EQ(nQVOXM100_malloc(SIZE_MAX), nullptr);
   EXPECT_EQ(nQVOXM100_malloc(qvsim::heap::kLargestBlock + 1), nullptr);
   EXPECT_EQ(qvsim::heap::liveCount(), live);

   // User-space memory is not kernel heap.
   std::vector<int> plain(100, 1);
   auto* object = new std::string("user space");
   EXPECT_EQ(qvsim::heap::liveCount(), live);
   delete object;
}

// A freed large block is kept and handed out again for a request of exactly its size, live and
// counted like any block; while kept it is poisoned for AddressSanitizer.
TEST_F(StandInTest, HeapReusesAFreedLargeBlockOfTheSameSize)
{
   const uint64_t live = qvsim::heap::liveCount();
   const size_t size = 3u << 20;
   auto* first = static_cast<uint8_t*>(nQVOXM100_malloc(size));
   ASSERT_NE(first, nullptr);
   first[size - 1] = 1;
   nQVOXM100_free(first);
   EXPECT_FALSE(qvsim::heap::isLive(first));
#if defined(__SANITIZE_ADDRESS__)
   EXPECT_TRUE(__asan_address_is_poisoned(first));
   EXPECT_TRUE(__asan_address_is_poisoned(first + size - 1));
#endif
   void* other = nQVOXM100_malloc(size + 1);
   auto* again = static_cast<uint8_t*>(nQVOXM100_malloc(size));
   EXPECT_NE(other, first) << "only a request of the same size takes a kept block";
   EXPECT_EQ(again, first);
   uint64_t reported = 0;
   EXPECT_TRUE(qvsim::heap::blockSize(again, &reported));
   EXPECT_EQ(reported, size);
#if defined(__SANITIZE_ADDRESS__)
   EXPECT_EQ(__asan_region_is_poisoned(again, size), nullptr);
#endif
   again[size - 1] = 2;
   EXPECT_EQ(qvsim::heap::liveCount(), live + 2);
   nQVOXM100_free(again);
   nQVOXM100_free(other);
   EXPECT_EQ(qvsim::heap::liveCount(), live);
}

TEST_F(StandInTest, FaultRules)
{
   using namespace qvsim::faults;
   failNth("pointA", 2, 2);
   EXPECT_FALSE(shouldFail("pointA"));
   EXPECT_TRUE(shouldFail("pointA"));
   EXPECT_TRUE(shouldFail("pointA"));
   EXPECT_FALSE(shouldFail("pointA"));
   EXPECT_EQ(calls("pointA"), 4u);
   EXPECT_EQ(failures("pointA"), 2u);
   EXPECT_FALSE(shouldFail("pointB"));

   failAfter("pointA", 1);
   EXPECT_FALSE(shouldFail("pointA"));
   EXPECT_TRUE(shouldFail("pointA"));
   EXPECT_TRUE(shouldFail("pointA"));

   clear("pointA");
   EXPECT_EQ(calls("pointA"), 0u);
   EXPECT_FALSE(shouldFail("pointA"));

   failAlways("pointB");
   EXPECT_TRUE(shouldFail("pointB"));
   EXPECT_TRUE(shouldFail("pointB"));
   {
      ScopedFault fault("pointC", 1);
      EXPECT_TRUE(shouldFail("pointC"));
   }
   EXPECT_FALSE(shouldFail("pointC"));
   clearAll();
   EXPECT_FALSE(shouldFail("pointB"));
}

TEST_F(StandInTest, MallocFaultPoint)
{
   qvsim::faults::failNth("malloc", 2);
   void* first = nQVOXM100_malloc(8);
   void* second = nQVOXM100_malloc(8);
   void* third = nQVOXM100_malloc(8);
   EXPECT_NE(first, nullptr);
   EXPECT_EQ(second, nullptr);
   EXPECT_NE(third, nullptr);
   EXPECT_EQ(qvsim::faults::failures("malloc"), 1u);
   nQVOXM100_free(first);
   nQVOXM100_free(third);
}

TEST_F(StandInTest, CopyMoveAndFill)
{
   char buffer[16] = "abcdefgh";
   nQVOXM180_memMove(buffer + 2, buffer, 6);
   EXPECT_STREQ(buffer, "ababcdef");
   char copy[16] = {};
   nQVOXM180_memCpy(copy, buffer, 4);
   EXPECT_STREQ(copy, "abab");
   nQVOXM240_memSet(copy, 0x141, 3);  // low byte 'A'
   EXPECT_STREQ(copy, "AAAb");
   nQVOXM180_memCpy(nullptr, nullptr, 0);
   EXPECT_EQ(nQVOXM100_getPageSize(), 4096u);
}

TEST_F(StandInTest, BoundedFormatting)
{
   char buffer[8];
   EXPECT_EQ(format(buffer, sizeof(buffer), "%d-%s", 12, "abcdefgh"), 11);
   EXPECT_STREQ(buffer, "12-abcd");
   EXPECT_EQ(format(buffer, 1, "xyz"), 3);
   EXPECT_STREQ(buffer, "");
   EXPECT_EQ(format(nullptr, 0, "xyz"), 3);
}

TEST_F(StandInTest, DebuggerOutputIsCaptured)
{
   nQVOXM100_printToDebugger("one ");
   nQVOXM100_printToDebugger("two");
   EXPECT_EQ(qvsim::debug::output(), "one two");
   EXPECT_EQ(qvsim::debug::takeOutput(), "one two");
   EXPECT_EQ(qvsim::debug::output(), "");
}

TEST_F(StandInTest, HaltIsRecordedAndLeavesThroughTrapOrHook)
{
   const bool halted = qvsim::debug::catchHalt([] { nQVOXM250_halt("c", "f", 3, "m"); });
   EXPECT_TRUE(halted);
   ASSERT_EQ(qvsim::debug::haltCount(), 1u);
   const auto record = qvsim::debug::halts().front();
   EXPECT_EQ(record.component, "c");
   EXPECT_EQ(record.file, "f");
   EXPECT_EQ(record.line, 3u);
   EXPECT_EQ(record.message, "m");
   EXPECT_FALSE(qvsim::debug::catchHalt([] {}));

   // Nested traps: the inner one catches, the outer statement goes on.
   bool innerHalted = false;
   bool outerHalted = qvsim::debug::catchHalt(
       [&]
       { innerHalted = qvsim::debug::catchHalt([] { nQVOXM250_halt("c", "f", 4, "inner"); }); });
   EXPECT_TRUE(innerHalted);
   EXPECT_FALSE(outerHalted);

   // Without a trap the hook runs; this one leaves by throwing (no driver frames between).
   qvsim::debug::setHaltHook([](const qvsim::debug::HaltRecord& halt)
                             { throw std::runtime_error(halt.message); });
   EXPECT_THROW(nQVOXM250_halt("c", "f", 5, "hooked"), std::runtime_error);
   qvsim::debug::setHaltHook(nullptr);
   EXPECT_EQ(qvsim::debug::haltCount(), 3u);
   qvsim::debug::clearHalts();
}

TEST_F(StandInTest, HaltWithoutTrapOrHookAbortsTheProcess)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_DEATH(nQVOXM250_halt("comp", "file.cpp", 12, "message"),
                "HALT \\[comp\\|file.cpp\\|12\\] message");
}

TEST_F(StandInTest, ThreadIdentity)
{
   const uint32_t id = nQVOXM100_getThreadID();
   void* handle = nQVOXM100_getThreadHandle();
   EXPECT_NE(id, 0u);
   EXPECT_NE(handle, nullptr);
   EXPECT_EQ(nQVOXM100_getThreadID(), id);
   EXPECT_EQ(nQVOXM100_getThreadHandle(), handle);

   std::set<uint32_t> ids{id};
   std::set<void*> handles{handle};
   for (int i = 0; i < 4; ++i)
   {
      uint32_t otherId = 0;
      void* otherHandle = nullptr;
      std::thread(
          [&]
          {
             otherId = nQVOXM100_getThreadID();
             otherHandle = nQVOXM100_getThreadHandle();
          })
          .join();
      ids.insert(otherId);
      handles.insert(otherHandle);
   }
   EXPECT_EQ(ids.size(), 5u);
   EXPECT_EQ(handles.size(), 5u);
}

TEST_F(StandInTest, Atomics)
{
   alignas(4) volatile uint32_t word = 5;
   EXPECT_EQ(nQVOXM100_atomicCompareExchange32(&word, 4, 9), 5u);
   EXPECT_EQ(nQVOXM100_atomicLoad32(&word), 5u);
   EXPECT_EQ(nQVOXM100_atomicCompareExchange32(&word, 5, 9), 5u);
   EXPECT_EQ(nQVOXM100_atomicLoad32(&word), 9u);
   EXPECT_EQ(nQVOXM100_atomicIncrement32(&word), 10u);
   EXPECT_EQ(nQVOXM100_atomicDecrement32(&word), 9u);
   EXPECT_EQ(nQVOXM100_atomicAdd32(&word, 3), 12u);
   EXPECT_EQ(nQVOXM100_atomicSubtract32(&word, 12), 0u);
   EXPECT_EQ(nQVOXM100_atomicSubtract32(&word, 1), 0xffffffffu);
   EXPECT_EQ(nQVOXM100_atomicExchange32(&word, 7), 0xffffffffu);
   EXPECT_EQ(nQVOXM100_atomicOr32(&word, 8), 7u);
   EXPECT_EQ(nQVOXM100_atomicAnd32(&word, 0xc), 15u);
   EXPECT_EQ(word, 12u);

   alignas(8) volatile uint64_t wide = 1;
   EXPECT_EQ(nQVOXM100_atomicAdd64(&wide, 0xffffffffull), 0x100000000ull);
   EXPECT_EQ(nQVOXM100_atomicCompareExchange64(&wide, 0x100000000ull, 2), 0x100000000ull);
   EXPECT_EQ(nQVOXM100_atomicExchange64(&wide, 3), 2u);

   int target = 0;
   void* volatile pointer = nullptr;
   EXPECT_EQ(nQVOXM100_atomicCompareExchangePointer(&pointer, nullptr, &target), nullptr);
   EXPECT_EQ(pointer, &target);
   EXPECT_EQ(nQVOXM100_atomicExchangePointer(&pointer, nullptr), &target);

   // Concurrent increments are not lost.
   alignas(4) volatile uint32_t counter = 0;
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t)
   {
      threads.emplace_back(
          [&]
          {
             for (int i = 0; i < 10000; ++i)
             {
                nQVOXM100_atomicIncrement32(&counter);
             }
          });
   }
   for (auto& t : threads)
   {
      t.join();
   }
   EXPECT_EQ(counter, 40000u);
}

// Four threads add one to a counter 20,000 times each, each increment under the lock that
// acquire and release take and hold; pause(i) runs while the lock is held. A lost wake-up hangs
// the test, a broken exclusion loses increments.
template <typename Acquire, typename Release>
uint64_t countUnderContention(Acquire acquire, Release release, void (*pause)(unsigned))
{
   constexpr unsigned kThreads = 4;
   constexpr unsigned kRounds = 20000;
   uint64_t counter = 0;
   std::vector<std::thread> threads;
   for (unsigned t = 0; t < kThreads; ++t)
   {
      threads.emplace_back(
          [&]
          {
             for (unsigned i = 0; i < kRounds; ++i)
             {
                acquire();
                const uint64_t seen = counter;
                pause(i);
                counter = seen + 1;
                release();
             }
          });
   }
   for (auto& t : threads)
   {
      t.join();
   }
   return counter;
}

TEST_F(StandInTest, KernelMutexSerialisesContendingThreads)
{
   // The mutex is kept busy, so acquires find it held and sleep on it.
   nQVOXM_tMutex mutex = nQVOXM150_createMutex();
   ASSERT_NE(mutex, nullptr);
   const uint64_t counted = countUnderContention(
       [&] { nQVOXM150_acquireMutex(mutex); }, [&] { nQVOXM150_releaseMutex(mutex); },
       [](unsigned i)
       {
          if (i % 64 == 0)
          {
             std::this_thread::yield();  // held across a reschedule now and then
          }
       });
   EXPECT_EQ(counted, 80000u);
   EXPECT_EQ(qvsim::kernelMutexAcquireCount(mutex), 80000u);
   nQVOXM150_destroyMutex(mutex);
}

TEST_F(StandInTest, SpinLockSerialisesContendingThreads)
{
   // A contended acquire spins while the holder runs and sleeps once the holder keeps the lock
   // long: holds across a reschedule now and then, and across a sleep longer than the spin
   // now and then, take both roads.
   nQVOXM_tSpinLock lock = nQVOXM100_createSpinLock();
   ASSERT_NE(lock, nullptr);
   const uint64_t counted = countUnderContention(
       [&] { nQVOXM100_acquireSpinLockDPC(lock); }, [&] { nQVOXM100_releaseSpinLockDPC(lock); },
       [](unsigned i)
       {
          if (i % 64 == 0)
          {
             std::this_thread::yield();
          }
          if (i % 1024 == 0)
          {
             std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
       });
   EXPECT_EQ(counted, 80000u);
   nQVOXM100_destroySpinLock(lock);
}

// A kernel thread is not displaced while it holds a spin lock, so the thread whose event it
// releases there runs once it let its last spin lock go: a semaphore's waiter, which takes the
// semaphore's spin lock again as it wakes, does not find it held by the thread it displaced.
TEST_F(StandInTest, AnEventReleasedUnderSpinLocksWakesItsThreadOnceTheLastIsLetGo)
{
   alignas(16) unsigned char event[64];
   ASSERT_LE(nQVOXM100_getSingleUseEventSize(), sizeof event);
   nQVOXM100_initializeSingleUseEvent(event);
   std::atomic<bool> woke{false};
   std::thread waiter(
       [&]
       {
          nQVOXM100_waitForSingleUseEvent(event);
          woke = true;
       });
   ASSERT_TRUE(qvsim::waitForThreadBlocked(waiter.get_id()));
   nQVOXM_tSpinLock outer = nQVOXM100_createSpinLock();
   nQVOXM_tSpinLock inner = nQVOXM100_createSpinLock();
   nQVOXM100_acquireSpinLockDPC(outer);
   nQVOXM100_acquireSpinLockDPC(inner);
   nQVOXM100_releaseSingleUseEvent(event);
   nQVOXM100_releaseSpinLockDPC(inner);
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   EXPECT_FALSE(woke) << "woken while the thread that released the event held a spin lock";
   nQVOXM100_releaseSpinLockDPC(outer);
   waiter.join();
   EXPECT_TRUE(woke);
   nQVOXM100_destroySpinLock(inner);
   nQVOXM100_destroySpinLock(outer);
}

TEST_F(StandInTest, KernelMutexMisuseAborts)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case
   {
      const char* what;
      void (*misuse)(nQVOXM_tMutex);
      const char* message;
   };
   const Case cases[] = {
       {"acquired twice",
        [](nQVOXM_tMutex m)
        {
           nQVOXM150_acquireMutex(m);
           nQVOXM150_acquireMutex(m);
        },
        "kernel mutex acquired twice by the same thread"},
       {"released unheld", [](nQVOXM_tMutex m) { nQVOXM150_releaseMutex(m); },
        "kernel mutex released by a thread that does not hold it"},
       {"released by another thread",
        [](nQVOXM_tMutex m)
        {
           nQVOXM150_acquireMutex(m);
           std::thread([m] { nQVOXM150_releaseMutex(m); }).join();
        },
        "kernel mutex released by a thread that does not hold it"},
       {"destroyed while held",
        [](nQVOXM_tMutex m)
        {
           nQVOXM150_acquireMutex(m);
           nQVOXM150_destroyMutex(m);
        },
        "kernel mutex destroyed while held"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      nQVOXM_tMutex mutex = nQVOXM150_createMutex();
      ASSERT_NE(mutex, nullptr);
      EXPECT_DEATH(c.misuse(mutex), c.message);
      nQVOXM150_destroyMutex(mutex);  // the child held it; here it is free
   }
}

}  // namespace
