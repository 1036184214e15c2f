// Stand-in kernel layer: misuse reports, live kernel objects and execution contexts.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "common_internal.h"
#include "sync_internal.h"

namespace qvsim
{
namespace
{

std::mutex gMisuseMutex;
std::vector<std::string> gMisuse;

}  // namespace

bool KernelObjectCounts::allZero() const
{
   // Relies on describe leaving out zero counters: a counter that is not added there is not
   // checked here either.
   return describe().empty();
}

std::string KernelObjectCounts::describe() const
{
   std::ostringstream text;
   auto add = [&](const char* name, uint64_t value)
   {
      if (value != 0)
      {
         // The stream position is above zero once something was written, so the blank comes only
         // between entries: dpcs 2 and sgls 1 give "dpcs=2 sgls=1".
         text << (text.tellp() > 0 ? " " : "") << name << "=" << value;
      }
   };
   add("dpcs", dpcs);
   add("threads", threads);
   add("pageLists", pageLists);
   add("pageListKernelMappings", pageListKernelMappings);
   add("sgls", sgls);
   add("mappedSgls", mappedSgls);
   add("kernelMappings", kernelMappings);
   add("interruptReservations", interruptReservations);
   add("socketBuffers", socketBuffers);
   add("registeredDrivers", registeredDrivers);
   add("interfaces", interfaces);
   add("properties", properties);
   add("userMemMaps", userMemMaps);
   return text.str();
}

KernelObjectCounts liveKernelObjects()
{
   // Each counter is read on its own, so the copy may mix moments while other threads create or
   // free objects.
   const detail::Counters& c = detail::counters();
   KernelObjectCounts counts;
   counts.dpcs = c.dpcs;
   counts.threads = c.threads;
   counts.pageLists = c.pageLists;
   counts.pageListKernelMappings = c.pageListKernelMappings;
   counts.sgls = c.sgls;
   counts.mappedSgls = c.mappedSgls;
   counts.kernelMappings = c.kernelMappings;
   counts.interruptReservations = c.interruptReservations;
   counts.socketBuffers = c.socketBuffers;
   counts.registeredDrivers = c.registeredDrivers;
   counts.interfaces = c.interfaces;
   counts.properties = c.properties;
   counts.userMemMaps = c.userMemMaps;
   return counts;
}

std::vector<std::string> misuseReports()
{
   std::lock_guard<std::mutex> lock(gMisuseMutex);
   return gMisuse;
}

void clearMisuseReports()
{
   std::lock_guard<std::mutex> lock(gMisuseMutex);
   gMisuse.clear();
}

ExecutionContext currentContext()
{
   return detail::tlExecutionContext;
}

namespace detail
{

// Constant initialisation: each thread begins in Thread context with no code to run at its first
// access.
constinit thread_local ExecutionContext tlExecutionContext = ExecutionContext::Thread;

void contextMisuse(const char* what, ExecutionContext context)
{
   char text[160];
   // Whatever is not Dpc is worded as interrupt, so a caller must not pass Thread. Text beyond 159
   // characters is cut.
   std::snprintf(text, sizeof text, "%s in %s context", what,
                 context == ExecutionContext::Dpc ? "DPC" : "interrupt");
   lockMisuse(text);
}

Counters& counters()
{
   static Counters* instance = new Counters();  // lives until the process ends
   return *instance;
}

void reportMisuse(const char* format, ...)
{
   char text[512];
   va_list args;
   va_start(args, format);
   // A report longer than 511 characters is cut, not refused.
   std::vsnprintf(text, sizeof text, format, args);
   va_end(args);
   std::fprintf(stderr, "qvsim kernel layer misuse: %s\n", text);
   // Taken only after formatting and printing, so with several threads the order on stderr may
   // differ from the order in the list.
   std::lock_guard<std::mutex> lock(gMisuseMutex);
   gMisuse.emplace_back(text);
}

// Saves the context it replaces, so scopes nest. A scope must end on the thread that made it,
// inner scopes first.
ContextScope::ContextScope(ExecutionContext context) : previous_(tlExecutionContext)
{
   tlExecutionContext = context;
}

ContextScope::~ContextScope()
{
   tlExecutionContext = previous_;
}

}  // namespace detail
}  // namespace qvsim
