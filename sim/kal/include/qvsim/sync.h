// Test controls of the stand-in mutexes, spin locks and single-use events (qvoxm/sync.h).
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include <qvoxm/sync.h>

namespace qvsim
{

// How often a kernel mutex has been acquired since it was created.
std::uint64_t kernelMutexAcquireCount(nQVOXM_tMutex mutex);
// Kernel mutexes and spin locks created and not yet destroyed.
int liveKernelMutexes();
int liveSpinLocks();

// Threads blocked right now in a single-use event wait (any form).
int blockedEventWaiters();
// Waits (in real time) until at least `count` threads are blocked in single-use event
// waits; false when that did not happen within `timeoutMs`.
bool waitForBlockedEventWaiters(int count, int timeoutMs = 5000);
// Interrupts every thread blocked right now in an interruptible single-use event wait:
// its wait returns a negative result. Returns how many were interrupted.
int interruptEventWaiters();
// Waits (in real time) until the given thread is blocked in a single-use event wait; false
// when that did not happen within `timeoutMs`. Unlike a count of all blocked threads, it is
// not fooled by the stand-in's own worker threads coming and going.
bool waitForThreadBlocked(std::thread::id thread, int timeoutMs = 5000);

// Called on the waiting thread when a timed wait's time has run out, just before the wait
// calls its time-out callback (empty: none). Lets a test place an event between the expiry
// and the callback.
void setBeforeTimeoutCallbackHook(std::function<void()> hook);

// Called on the acquiring thread with the kernel mutex it is about to take, before it tries
// (empty: none). Lets a test hold a thread at the moment it goes for a lock and let another
// thread take it first. The hook's own acquires do not call it again.
void setBeforeMutexAcquireHook(std::function<void(nQVOXM_tMutex)> hook);

}  // namespace qvsim
