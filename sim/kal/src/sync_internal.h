// What the stand-in's mutexes, single-use events (sync.cpp) and spin locks (spin_lock.cpp)
// share: the report of a misuse and the announcement of their locks to ThreadSanitizer.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qvsim::detail
{

// Misuse that a kernel would catch or deadlock on: prints it and aborts.
[[noreturn]] inline void lockMisuse(const char* what)
{
   std::fprintf(stderr, "qvoxm stand-in: %s\n", what);
   std::fflush(stderr);
   std::abort();
}

// Wakes the threads whose single-use events the calling thread released while it held a spin
// lock; spin_lock.cpp calls it as the thread lets its last spin lock go.
void wakeEventWaitersHeldBack();

}  // namespace qvsim::detail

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
