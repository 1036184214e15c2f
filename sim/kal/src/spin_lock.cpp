// Stand-in kernel layer: spin locks (qvoxm/sync.h).
//
// Fault point: "createSpinLock" (the creation answers null).
//
// Misuse that a kernel would catch or deadlock on (a thread taking a spin lock it holds, a
// release by a thread that does not hold it, destroying a held one, the DPC-level acquire in
// interrupt context, where the holder it interrupted may be on the same processor) prints a
// message and aborts.
#include <qvoxm/sync.h>
#include <qvsim/faults.h>
#include <qvsim/hop_probe.h>
#include <qvsim/sync.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "clock_internal.h"
#include "common_internal.h"
#include "sync_internal.h"

// A spin lock is one word: 0 free, 1 held, 2 held while some thread may sleep on it. Like a
// kernel spin lock it spins while its holder runs: the holder keeps it for a few steps, often
// across the wake of the very thread that takes it next (a semaphore's waiter takes its lock
// once more as it wakes), and a thread that slept there would need a second wake. Its holder
// can be preempted in user space (often by the very thread it woke), so the taker soon yields
// its processor while it spins, and after a bounded spin sleeps on the word. The single-use
// events a holder releases wake their threads when it lets its last spin lock go (sync.cpp),
// as a kernel holder is not displaced before then.
struct nQVOXM_tSpinLockObject
{
   std::atomic<std::uint32_t> word{0};
   std::atomic<std::thread::id> owner{};
};

namespace
{

std::atomic<int> gLiveSpinLocks{0};
thread_local int tlSpinLocksHeld = 0;

using qvsim::detail::lockMisuse;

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

void acquireSpin(nQVOXM_tSpinLock lock)
{
   if (lock == nullptr)
   {
      lockMisuse("acquire of a null spin lock");
   }
   if (lock->owner.load() == std::this_thread::get_id())
   {
      lockMisuse("spin lock acquired twice by the same thread");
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

int liveSpinLocks()
{
   return gLiveSpinLocks.load();
}

}  // namespace qvsim

extern "C"
{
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
         lockMisuse("spin lock destroyed while held");
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_destroy(lock, 0));
      delete lock;
      gLiveSpinLocks.fetch_sub(1);
   }

   void nQVOXM100_acquireSpinLockDPC(nQVOXM_tSpinLock lock)
   {
      // Interrupts stay enabled under the DPC-level form: an interrupt routine that takes it
      // spins forever when the holder it interrupted runs on its processor.
      if (qvsim::detail::tlExecutionContext == qvsim::ExecutionContext::Interrupt) [[unlikely]]
      {
         qvsim::detail::contextMisuse("DPC-level spin lock acquired",
                                      qvsim::ExecutionContext::Interrupt);
      }
      acquireSpin(lock);
   }

   void nQVOXM100_releaseSpinLockDPC(nQVOXM_tSpinLock lock)
   {
      if (lock == nullptr)
      {
         lockMisuse("release of a null spin lock");
      }
      if (lock->owner.load() != std::this_thread::get_id())
      {
         lockMisuse("spin lock released by a thread that does not hold it");
      }
      lock->owner.store(std::thread::id());
      --tlSpinLocksHeld;
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_pre_unlock(lock, 0));
      if (lock->word.exchange(0, std::memory_order_release) == kSpinSleepers)
      {
         lock->word.notify_one();
      }
      QVSIM_MUTEX_ANNOTATE(__tsan_mutex_post_unlock(lock, 0));
      if (tlSpinLocksHeld == 0)
      {
         qvsim::detail::wakeEventWaitersHeldBack();
      }
   }

   nQVOXM_tIrqFlags nQVOXM110_acquireSpinLockInterrupt(nQVOXM_tSpinLock lock)
   {
      acquireSpin(lock);
      // The saved interrupt state: interrupts were enabled.
      return 0x200u;
   }

   void nQVOXM110_releaseSpinLockInterrupt(nQVOXM_tSpinLock lock, nQVOXM_tIrqFlags flags)
   {
      (void)flags;
      nQVOXM100_releaseSpinLockDPC(lock);
   }
}  // extern "C"
