// Stand-in kernel layer: mutexes and single-use events (qvoxm/sync.h); spin locks are in
// spin_lock.cpp.
//
// Fault point: "createMutex" (the creation answers null).
//
// Misuse that a kernel would catch or deadlock on (a thread taking a lock it holds, a
// release by a thread that does not hold the lock, destroying a held lock, sleeping or
// taking a mutex while holding a spin lock, any mutex function or event wait at DPC or interrupt
// level) prints a message and aborts.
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
#include "common_internal.h"
#include "sync_internal.h"

// A kernel mutex is one word: the holder's token, or 0 when free, with kMutexWaiters set
// while some thread may sleep on it. An uncontended acquire and release are one atomic
// operation each; a contended acquire sleeps on the word (atomic wait) until a release wakes it.
struct nQVOXM_tMutexObject
{
   std::atomic<std::uint32_t> word{0};
   std::atomic<std::uint64_t> acquisitions{0};
};

namespace
{

std::atomic<int> gLiveMutexes{0};

using qvsim::detail::lockMisuse;
using qvsim::detail::requireThreadContext;

constexpr std::uint32_t kMutexWaiters = 0x80000000u;
std::atomic<std::uint32_t> gNextMutexOwner{1};

// The calling thread's token as a kernel mutex's holder: never 0, never another thread's.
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
   if (qvsim::detail::spinLocksHeldByThisThread() != 0)
   {
      lockMisuse(what);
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

// Wakes that a thread made while it held a spin lock: as a kernel thread is not displaced
// while it holds one, the woken thread runs once the releasing thread let its last spin lock go
// (a semaphore's waiter takes the semaphore's spin lock again as it wakes, and would otherwise
// often find it held by the thread it displaced). Records live as long as the process, so a
// wake held back here cannot outlive its record.
struct HeldBackWakes
{
   static constexpr unsigned kRecords = 8;
   unsigned count;
   Waiter* records[kRecords];
};
constinit thread_local HeldBackWakes tlHeldBack{};

void wakeWaiter(Waiter* waiter)
{
   if (qvsim::detail::spinLocksHeldByThisThread() != 0 &&
       tlHeldBack.count < HeldBackWakes::kRecords)
   {
      tlHeldBack.records[tlHeldBack.count++] = waiter;
      return;
   }
   waiter->wake.notify_one();
}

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
// The hook before a kernel mutex is taken; the flag spares every acquire the hook mutex while
// none is set.
std::function<void(nQVOXM_tMutex)> gBeforeAcquireHook;
std::atomic<bool> gBeforeAcquireHookSet{false};

// Runs the acquire hook on the acquiring thread, never from inside itself. Out of line, so
// that an acquire while no hook is set costs one load.
[[gnu::noinline, gnu::cold]] void runBeforeAcquireHook(nQVOXM_tMutex mutex)
{
   thread_local bool running = false;
   if (running)
   {
      return;
   }
   std::function<void(nQVOXM_tMutex)> hook;
   {
      std::lock_guard<std::mutex> hl(gHookMutex);
      hook = gBeforeAcquireHook;
   }
   if (hook)
   {
      running = true;
      hook(mutex);
      running = false;
   }
}

SimEvent* toEvent(void* storage)
{
   if (storage == nullptr)
   {
      lockMisuse("single-use event: null storage");
   }
   SimEvent* ev = static_cast<SimEvent*>(storage);
   if (ev->magic != kEventMagic)
   {
      lockMisuse("single-use event used before it was initialised");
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
   requireThreadContext("timed single-use event wait");
   checkMaySleep("timed single-use event wait while holding a spin lock");
   if (callback == nullptr || callback->function == nullptr)
   {
      lockMisuse("timed single-use event wait without a time-out callback");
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

namespace qvsim
{

void detail::wakeEventWaitersHeldBack()
{
   while (tlHeldBack.count != 0)
   {
      tlHeldBack.records[--tlHeldBack.count]->wake.notify_one();
   }
}

std::uint64_t kernelMutexAcquireCount(nQVOXM_tMutex mutex)
{
   return mutex != nullptr ? mutex->acquisitions.load() : 0;
}

int liveKernelMutexes()
{
   return gLiveMutexes.load();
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

void setBeforeMutexAcquireHook(std::function<void(nQVOXM_tMutex)> hook)
{
   std::lock_guard<std::mutex> hl(gHookMutex);
   gBeforeAcquireHookSet.store(static_cast<bool>(hook));
   gBeforeAcquireHook = std::move(hook);
}

}  // namespace qvsim

extern "C"
{
   nQVOXM_tMutex nQVOXM150_createMutex(void)
   {
      requireThreadContext("kernel mutex created");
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
      requireThreadContext("kernel mutex destroyed");
      if (mutex == nullptr)
      {
         return;
      }
      if (mutex->word.load() != 0)
      {
         lockMisuse("kernel mutex destroyed while held");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_destroy(mutex, 0));
      delete mutex;
      gLiveMutexes.fetch_sub(1);
   }

   void nQVOXM150_acquireMutex(nQVOXM_tMutex mutex)
   {
      requireThreadContext("kernel mutex acquired");
      if (mutex == nullptr)
      {
         lockMisuse("acquire of a null kernel mutex");
      }
      checkMaySleep("kernel mutex acquired while holding a spin lock");
      const std::uint32_t me = mutexOwnerToken();
      if ((mutex->word.load(std::memory_order_relaxed) & ~kMutexWaiters) == me)
      {
         lockMisuse("kernel mutex acquired twice by the same thread");
      }
      if (gBeforeAcquireHookSet.load(std::memory_order_relaxed))
      {
         runBeforeAcquireHook(mutex);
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
      // No context check of its own: the DPC and interrupt threads never run in thread
      // context, so the acquire was refused there, and a release elsewhere is not the holder's.
      if (mutex == nullptr)
      {
         lockMisuse("release of a null kernel mutex");
      }
      if ((mutex->word.load(std::memory_order_relaxed) & ~kMutexWaiters) != mutexOwnerToken())
      {
         lockMisuse("kernel mutex released by a thread that does not hold it");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_unlock(mutex, 0));
      if ((mutex->word.exchange(0, std::memory_order_release) & kMutexWaiters) != 0)
      {
         mutex->word.notify_all();
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_unlock(mutex, 0));
   }

   uint32_t nQVOXM100_getSingleUseEventSize(void)
   {
      return static_cast<uint32_t>(sizeof(SimEvent));
   }

   void nQVOXM100_initializeSingleUseEvent(void* event)
   {
      if (event == nullptr)
      {
         lockMisuse("single-use event: null storage");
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
         wakeWaiter(only);
      }
   }

   void nQVOXM100_waitForSingleUseEvent(void* event)
   {
      requireThreadContext("single-use event wait");
      checkMaySleep("single-use event wait while holding a spin lock");
      SimEvent* ev = toEvent(event);
      std::unique_lock<std::mutex> lk(gEventMutex);
      block(lk, ev, false, nullptr);
   }

   int32_t nQVOXM100_waitForSingleUseEventInterruptible(void* event)
   {
      requireThreadContext("interruptible single-use event wait");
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
