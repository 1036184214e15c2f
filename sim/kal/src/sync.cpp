// Stand-in kernel layer: mutexes, spin locks and single-use events (qvoxm/sync.h).
//
// Fault points: "createMutex", "createSpinLock" (the creation answers null).
//
// Misuse that a kernel would catch or deadlock on (a thread taking a lock it holds, a
// release by a thread that does not hold the lock, destroying a held lock, sleeping or
// taking a mutex while holding a spin lock) prints a message and aborts.
#include <qvoxm/sync.h>
#include <qvsim/faults.h>
#include <qvsim/hop_probe.h>
#include <qvsim/sync.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "clock_internal.h"

// Under ThreadSanitizer a kernel mutex is announced as a mutex, so lock-order checks and
// happens-before see it as they saw a std::mutex.
#if defined(__SANITIZE_THREAD__)
#define QVSIM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVSIM_THREAD_SANITIZER 1
#endif
#endif
#if defined(QVSIM_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#define QVSIM_MUTEX_ANNOTATE(call) call
#else
#define QVSIM_MUTEX_ANNOTATE(call) static_cast<void>(0)
#endif

// A kernel mutex is one word: the holder's token, or 0 when free, with kMutexWaiters set
// while some thread may sleep on it. An uncontended acquire and release are one atomic
// operation each; a contended acquire sleeps on the word (atomic wait) until a release wakes it.
struct nQVOXM_tMutexObject
{
   std::atomic<std::uint32_t> word{0};
   std::atomic<std::uint64_t> acquisitions{0};
};

// A spin lock is one word: 0 free, 1 held, 2 held while some thread may sleep on it. Like a
// kernel spin lock it spins while its holder runs: the holder keeps it for a few steps, often
// across the wake of the very thread that takes it next (a semaphore's waiter takes its lock
// once more as it wakes), and a thread that slept there would need a second wake. Its holder
// can be preempted in user space (often by the very thread it woke), so the taker soon yields
// its processor while it spins, and after a bounded spin sleeps on the word.
struct nQVOXM_tSpinLockObject
{
   std::atomic<std::uint32_t> word{0};
   std::atomic<std::thread::id> owner{};
};

namespace
{

std::atomic<int> gLiveMutexes{0};
std::atomic<int> gLiveSpinLocks{0};
thread_local int tlSpinLocksHeld = 0;

[[noreturn]] void misuse(const char* what)
{
   std::fprintf(stderr, "qvoxm stand-in: %s\n", what);
   std::fflush(stderr);
   std::abort();
}

constexpr std::uint32_t kMutexWaiters = 0x80000000u;
std::atomic<std::uint32_t> gNextMutexOwner{1};

// The calling thread's token as a kernel mutex's holder: never 0, never another thread's.
constexpr std::uint32_t kSpinHeld = 1;
constexpr std::uint32_t kSpinSleepers = 2;
// How long a contended spin-lock acquire spins (first on the processor, then giving it up to
// other threads) before it sleeps.
constexpr unsigned kSpinsBeforeYield = 64;
constexpr auto kSpinLimit = std::chrono::microseconds(20);

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
   __builtin_ia32_pause();
#elif defined(__aarch64__)
   asm volatile("yield");
#endif
}

[[gnu::noinline]] void acquireSpinContended(nQVOXM_tSpinLock lock)
{
   const auto until = std::chrono::steady_clock::now() + kSpinLimit;
   for (unsigned spins = 1;; ++spins)
   {
      std::uint32_t current = lock->word.load(std::memory_order_relaxed);
      if (current == 0 && lock->word.compare_exchange_weak(current, kSpinHeld,
                                                           std::memory_order_acquire,
                                                           std::memory_order_relaxed))
      {
         return;
      }
      if (spins < kSpinsBeforeYield)
      {
         cpuRelax();
         continue;
      }
      // The holder may be the thread this one displaced on its processor: let it run.
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() >= until)
      {
         break;
      }
   }
   QVSIM_HOP(kSpinLockSlept);
   // Taken with the sleepers mark kept: another thread may still sleep on the word.
   while (lock->word.exchange(kSpinSleepers, std::memory_order_acquire) != 0)
   {
      lock->word.wait(kSpinSleepers, std::memory_order_relaxed);
   }
}

std::uint32_t mutexOwnerToken()
{
   thread_local std::uint32_t token = 0;
   if (token == 0)
   {
      token = gNextMutexOwner.fetch_add(1) & ~kMutexWaiters;
   }
   return token;
}

// The contended acquire: marks the word as waited on and sleeps until it is free. A thread
// that takes the word after sleeping keeps the mark, since others may still sleep on it.
[[gnu::noinline]] void acquireContended(nQVOXM_tMutex mutex, std::uint32_t me)
{
   std::uint32_t current = mutex->word.load(std::memory_order_relaxed);
   for (;;)
   {
      if (current == 0)
      {
         if (mutex->word.compare_exchange_weak(current, me | kMutexWaiters,
                                               std::memory_order_acquire,
                                               std::memory_order_relaxed))
         {
            return;
         }
         continue;
      }
      if ((current & kMutexWaiters) == 0)
      {
         if (!mutex->word.compare_exchange_weak(current, current | kMutexWaiters,
                                                std::memory_order_relaxed,
                                                std::memory_order_relaxed))
         {
            continue;
         }
         current |= kMutexWaiters;
      }
      mutex->word.wait(current, std::memory_order_relaxed);
      current = mutex->word.load(std::memory_order_relaxed);
   }
}

void checkMaySleep(const char* what)
{
   if (tlSpinLocksHeld != 0)
   {
      misuse(what);
   }
}

// ---- single-use events ----

constexpr std::uint32_t kEventMagic = 0x53554556u;  // "SUEV"

struct SimEvent
{
   std::uint32_t magic;
   bool released;
   bool interruptible;
   bool interrupted;
};
static_assert(sizeof(SimEvent) <= 64, "a single-use event must fit 64 bytes");

// All events share one lock. A blocked thread waits on a condition of its own (a waiter record),
// so a release wakes only the threads blocked on that event, and wakes them after the lock is
// let go. Records are made as threads first block and kept for the life of the process: a wake
// that comes late finds its record idle or reused, and a reused one checks its own event.
struct Waiter
{
   std::condition_variable wake;
};

std::mutex gEventMutex;
std::condition_variable gBlockedCv;
std::vector<SimEvent*> gBlocked;
std::vector<std::thread::id> gBlockedThreads;  // the thread of each gBlocked entry
std::vector<Waiter*> gBlockedWaiters;          // the waiter record of each gBlocked entry
std::vector<Waiter*> gIdleWaiters;
std::deque<Waiter> gWaiters;  // every record made

Waiter* takeWaiter()
{
   if (gIdleWaiters.empty())
   {
      return &gWaiters.emplace_back();
   }
   Waiter* waiter = gIdleWaiters.back();
   gIdleWaiters.pop_back();
   return waiter;
}

std::mutex gHookMutex;
std::function<void()> gBeforeCallbackHook;

SimEvent* toEvent(void* storage)
{
   if (storage == nullptr)
   {
      misuse("single-use event: null storage");
   }
   SimEvent* ev = static_cast<SimEvent*>(storage);
   if (ev->magic != kEventMagic)
   {
      misuse("single-use event used before it was initialised");
   }
   return ev;
}

enum class WaitResult
{
   released,
   interrupted,
   timedOut
};

// Blocks (gEventMutex held through `lk`) until the event is released, the wait is
// interrupted (interruptible only) or the real-time deadline passes (when given).
WaitResult block(std::unique_lock<std::mutex>& lk, SimEvent* ev, bool interruptible,
                 const std::chrono::steady_clock::time_point* deadline)
{
   if (ev->released)
   {
      return WaitResult::released;
   }
   ev->interruptible = interruptible;
   ev->interrupted = false;
   Waiter* waiter = takeWaiter();
   gBlocked.push_back(ev);
   gBlockedThreads.push_back(std::this_thread::get_id());
   gBlockedWaiters.push_back(waiter);
   gBlockedCv.notify_all();
   auto done = [ev] { return ev->released || ev->interrupted; };
   if (deadline != nullptr)
   {
      waiter->wake.wait_until(lk, *deadline, done);
   }
   else
   {
      waiter->wake.wait(lk, done);
   }
   QVSIM_HOP(kEventWoke);
   const auto at = std::find(gBlockedWaiters.begin(), gBlockedWaiters.end(), waiter);
   const auto index = at - gBlockedWaiters.begin();
   gBlockedThreads.erase(gBlockedThreads.begin() + index);
   gBlocked.erase(gBlocked.begin() + index);
   gBlockedWaiters.erase(at);
   gIdleWaiters.push_back(waiter);
   if (ev->released)
   {
      return WaitResult::released;
   }
   return ev->interrupted ? WaitResult::interrupted : WaitResult::timedOut;
}

int32_t timedWait(void* event, uint32_t milliseconds, const nQVOXM_tTimeoutCallback* callback,
                  bool interruptible)
{
   checkMaySleep("timed single-use event wait while holding a spin lock");
   if (callback == nullptr || callback->function == nullptr)
   {
      misuse("timed single-use event wait without a time-out callback");
   }
   SimEvent* ev = toEvent(event);
   std::unique_lock<std::mutex> lk(gEventMutex);
   if (qvsim::detail::clockIsVirtual())
   {
      if (ev->released)
      {
         return 0;
      }
      // Nothing pending: the time passes at once.
      qvsim::detail::advanceVirtualTimeTo(qvsim::detail::peekVirtualTime() +
                                          static_cast<std::uint64_t>(milliseconds) * 1000000u);
   }
   else
   {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      switch (block(lk, ev, interruptible, &deadline))
      {
         case WaitResult::released:
            return 0;
         case WaitResult::interrupted:
            return -1;
         case WaitResult::timedOut:
            break;
      }
   }
   lk.unlock();
   std::function<void()> hook;
   {
      std::lock_guard<std::mutex> hl(gHookMutex);
      hook = gBeforeCallbackHook;
   }
   if (hook)
   {
      hook();
   }
   callback->function(callback->context);
   // The wait ends only with the release, which the callback or a signal provides.
   lk.lock();
   block(lk, ev, false, nullptr);
   return 1;
}

}  // namespace

namespace qvsim::detail
{

int spinLocksHeldByThisThread()
{
   return tlSpinLocksHeld;
}

}  // namespace qvsim::detail

namespace qvsim
{

std::uint64_t kernelMutexAcquireCount(nQVOXM_tMutex mutex)
{
   return mutex != nullptr ? mutex->acquisitions.load() : 0;
}

int liveKernelMutexes()
{
   return gLiveMutexes.load();
}

int liveSpinLocks()
{
   return gLiveSpinLocks.load();
}

int blockedEventWaiters()
{
   std::lock_guard<std::mutex> lk(gEventMutex);
   return static_cast<int>(gBlocked.size());
}

bool waitForBlockedEventWaiters(int count, int timeoutMs)
{
   std::unique_lock<std::mutex> lk(gEventMutex);
   return gBlockedCv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                              [count] { return static_cast<int>(gBlocked.size()) >= count; });
}

bool waitForThreadBlocked(std::thread::id thread, int timeoutMs)
{
   std::unique_lock<std::mutex> lk(gEventMutex);
   return gBlockedCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [thread] {
      return std::find(gBlockedThreads.begin(), gBlockedThreads.end(), thread) !=
             gBlockedThreads.end();
   });
}

int interruptEventWaiters()
{
   std::lock_guard<std::mutex> lk(gEventMutex);
   int n = 0;
   for (size_t i = 0; i < gBlocked.size(); ++i)
   {
      SimEvent* ev = gBlocked[i];
      if (ev->interruptible && !ev->interrupted)
      {
         ev->interrupted = true;
         gBlockedWaiters[i]->wake.notify_one();
         ++n;
      }
   }
   return n;
}

void setBeforeTimeoutCallbackHook(std::function<void()> hook)
{
   std::lock_guard<std::mutex> hl(gHookMutex);
   gBeforeCallbackHook = std::move(hook);
}

}  // namespace qvsim

extern "C"
{
   nQVOXM_tMutex nQVOXM150_createMutex(void)
   {
      if (qvsim::faults::shouldFail("createMutex"))
      {
         return nullptr;
      }
      nQVOXM_tMutex m = new (std::nothrow) nQVOXM_tMutexObject;
      if (m != nullptr)
      {
         QVSIM_MUTEX_ANNOTATE(__tsan_mutex_create(m, 0));
         gLiveMutexes.fetch_add(1);
      }
      return m;
   }

   void nQVOXM150_destroyMutex(nQVOXM_tMutex mutex)
   {
      if (mutex == nullptr)
      {
         return;
      }
      if (mutex->word.load() != 0)
      {
         misuse("kernel mutex destroyed while held");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_destroy(mutex, 0));
      delete mutex;
      gLiveMutexes.fetch_sub(1);
   }

   void nQVOXM150_acquireMutex(nQVOXM_tMutex mutex)
   {
      if (mutex == nullptr)
      {
         misuse("acquire of a null kernel mutex");
      }
      checkMaySleep("kernel mutex acquired while holding a spin lock");
      const std::uint32_t me = mutexOwnerToken();
      if ((mutex->word.load(std::memory_order_relaxed) & ~kMutexWaiters) == me)
      {
         misuse("kernel mutex acquired twice by the same thread");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_lock(mutex, 0));
      std::uint32_t expected = 0;
      if (!mutex->word.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                               std::memory_order_relaxed))
      {
         acquireContended(mutex, me);
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_lock(mutex, 0, 0));
      mutex->acquisitions.fetch_add(1, std::memory_order_relaxed);
   }

   void nQVOXM150_releaseMutex(nQVOXM_tMutex mutex)
   {
      if (mutex == nullptr)
      {
         misuse("release of a null kernel mutex");
      }
      if ((mutex->word.load(std::memory_order_relaxed) & ~kMutexWaiters) != mutexOwnerToken())
      {
         misuse("kernel mutex released by a thread that does not hold it");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_unlock(mutex, 0));
      if ((mutex->word.exchange(0, std::memory_order_release) & kMutexWaiters) != 0)
      {
         mutex->word.notify_all();
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_unlock(mutex, 0));
   }

   nQVOXM_tSpinLock nQVOXM100_createSpinLock(void)
   {
      if (qvsim::faults::shouldFail("createSpinLock"))
      {
         return nullptr;
      }
      nQVOXM_tSpinLock l = new (std::nothrow) nQVOXM_tSpinLockObject;
      if (l != nullptr)
      {
         QVSIM_MUTEX_ANNOTATE(__tsan_mutex_create(l, 0));
         gLiveSpinLocks.fetch_add(1);
      }
      return l;
   }

   void nQVOXM100_destroySpinLock(nQVOXM_tSpinLock lock)
   {
      if (lock == nullptr)
      {
         return;
      }
      if (lock->owner.load() != std::thread::id())
      {
         misuse("spin lock destroyed while held");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_destroy(lock, 0));
      delete lock;
      gLiveSpinLocks.fetch_sub(1);
   }

   void nQVOXM100_acquireSpinLockDPC(nQVOXM_tSpinLock lock)
   {
      if (lock == nullptr)
      {
         misuse("acquire of a null spin lock");
      }
      if (lock->owner.load() == std::this_thread::get_id())
      {
         misuse("spin lock acquired twice by the same thread");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_lock(lock, 0));
      std::uint32_t expected = 0;
      if (!lock->word.compare_exchange_strong(expected, kSpinHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed))
      {
         acquireSpinContended(lock);
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_lock(lock, 0, 0));
      lock->owner.store(std::this_thread::get_id());
      ++tlSpinLocksHeld;
   }

   void nQVOXM100_releaseSpinLockDPC(nQVOXM_tSpinLock lock)
   {
      if (lock == nullptr)
      {
         misuse("release of a null spin lock");
      }
      if (lock->owner.load() != std::this_thread::get_id())
      {
         misuse("spin lock released by a thread that does not hold it");
      }
      lock->owner.store(std::thread::id());
      --tlSpinLocksHeld;
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_unlock(lock, 0));
      if (lock->word.exchange(0, std::memory_order_release) == kSpinSleepers)
      {
         lock->word.notify_one();
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_unlock(lock, 0));
   }

   nQVOXM_tIrqFlags nQVOXM110_acquireSpinLockInterrupt(nQVOXM_tSpinLock lock)
   {
      nQVOXM100_acquireSpinLockDPC(lock);
      // The saved interrupt state: interrupts were enabled.
      return 0x200u;
   }

   void nQVOXM110_releaseSpinLockInterrupt(nQVOXM_tSpinLock lock, nQVOXM_tIrqFlags flags)
   {
      (void)flags;
      nQVOXM100_releaseSpinLockDPC(lock);
   }

   uint32_t nQVOXM100_getSingleUseEventSize(void)
   {
      return static_cast<uint32_t>(sizeof(SimEvent));
   }

   void nQVOXM100_initializeSingleUseEvent(void* event)
   {
      if (event == nullptr)
      {
         misuse("single-use event: null storage");
      }
      std::lock_guard<std::mutex> lk(gEventMutex);
      SimEvent* ev = static_cast<SimEvent*>(event);
      ev->magic = kEventMagic;
      ev->released = false;
      ev->interruptible = false;
      ev->interrupted = false;
   }

   void nQVOXM100_releaseSingleUseEvent(void* event)
   {
      SimEvent* ev = toEvent(event);
      QVSIM_HOP(kEventReleased);
      // The one thread blocked on the event (the usual case) is woken after the lock is let go,
      // so that it does not wake only to wait for the lock; more are woken under it.
      Waiter* only = nullptr;
      {
         std::lock_guard<std::mutex> lk(gEventMutex);
         ev->released = true;
         for (size_t i = 0; i < gBlocked.size(); ++i)
         {
            if (gBlocked[i] != ev)
            {
               continue;
            }
            if (only != nullptr)
            {
               only->wake.notify_one();
            }
            only = gBlockedWaiters[i];
         }
      }
      if (only != nullptr)
      {
         only->wake.notify_one();
      }
   }

   void nQVOXM100_waitForSingleUseEvent(void* event)
   {
      checkMaySleep("single-use event wait while holding a spin lock");
      SimEvent* ev = toEvent(event);
      std::unique_lock<std::mutex> lk(gEventMutex);
      block(lk, ev, false, nullptr);
   }

   int32_t nQVOXM100_waitForSingleUseEventInterruptible(void* event)
   {
      checkMaySleep("single-use event wait while holding a spin lock");
      SimEvent* ev = toEvent(event);
      std::unique_lock<std::mutex> lk(gEventMutex);
      return block(lk, ev, true, nullptr) == WaitResult::released ? 0 : -1;
   }

   int32_t nQVOXM100_waitForSingleUseEventTimeout(void* event, uint32_t milliseconds,
                                                  const nQVOXM_tTimeoutCallback* callback)
   {
      return timedWait(event, milliseconds, callback, false);
   }

   int32_t nQVOXM100_waitForSingleUseEventTimeoutInterruptible(
       void* event, uint32_t milliseconds, const nQVOXM_tTimeoutCallback* callback)
   {
      return timedWait(event, milliseconds, callback, true);
   }

}  // extern "C"
