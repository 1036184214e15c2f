// What every family of the stand-in kernel layer shares: the page size, misuse reports, the
// counts of live kernel objects and the execution context of the calling thread. The families
// show each other their internals through headers of their own: physical_memory.h,
// pci_internal.h, dma_objects.h, page_list_internal.h, usermem_internal.h, user_memory_map.h,
// loader_internal.h.
#pragma once

#include <atomic>
#include <cstdint>

#include <qvsim/kal.h>

namespace qvsim::detail
{

constexpr uint64_t kPageSize = 4096;

// Reports a misuse of the layer (printf-style); see qvsim::misuseReports().
void reportMisuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Counters
{
   std::atomic<uint64_t> dpcs{0};
   std::atomic<uint64_t> threads{0};
   std::atomic<uint64_t> pageLists{0};
   std::atomic<uint64_t> pageListKernelMappings{0};
   std::atomic<uint64_t> sgls{0};
   std::atomic<uint64_t> mappedSgls{0};
   std::atomic<uint64_t> kernelMappings{0};
   std::atomic<uint64_t> interruptReservations{0};
   std::atomic<uint64_t> socketBuffers{0};
   std::atomic<uint64_t> registeredDrivers{0};
   std::atomic<uint64_t> interfaces{0};
   std::atomic<uint64_t> properties{0};
   std::atomic<uint64_t> userMemMaps{0};
};
Counters& counters();

// The execution context of the calling thread (read through qvsim::currentContext()).
extern constinit thread_local ExecutionContext tlExecutionContext;

// A call that a kernel serves in thread context only (it may sleep, or touches the address
// space of the calling process) made at DPC or interrupt level: prints "<what> in DPC context"
// or "... in interrupt context" and aborts, as a kernel would halt or deadlock there.
[[noreturn, gnu::cold]] void contextMisuse(const char* what, ExecutionContext context);

// Waits, sleeps, mutexes, thread creation and join, and user-memory accesses.
inline void requireThreadContext(const char* what)
{
   const ExecutionContext context = tlExecutionContext;
   if (context != ExecutionContext::Thread) [[unlikely]]
   {
      contextMisuse(what, context);
   }
}

// Marks the calling thread as running in a context while it lives.
class ContextScope
{
public:
   explicit ContextScope(ExecutionContext context);
   ~ContextScope();

private:
   ExecutionContext previous_;
};

}  // namespace qvsim::detail
