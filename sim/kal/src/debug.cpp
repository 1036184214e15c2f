// Stand-in kernel debugger output, bounded formatting and halt.

#include <qvoxm/debug.h>
#include <qvsim/debug.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace qvsim::debug
{
namespace
{

// Collects the text and halts that callers send to the kernel debugger, so that they can be read
// back later, and decides how a halt ends. One shared state behind one mutex holds the text, the
// echo switch, the halt records and the hook; traps are kept apart, per thread. A halt is recorded
// first, then jumps to the calling thread's innermost trap, or without one runs the hook and
// aborts the process.
struct State
{
   std::mutex mutex;
   std::string output;
   bool echo = false;
   std::vector<HaltRecord> halts;
   HaltHook hook;
};

// Never destroyed: printing may happen during static destruction.
State& state()
{
   static State* instance = []
   {
      State* s = new State;
      const char* echo = std::getenv("QVSIM_ECHO");
      // An unset or empty QVSIM_ECHO, or one that starts with 0, leaves echo off: "1" turns it on,
      // "01" does not.
      s->echo = echo != nullptr && echo[0] != '\0' && echo[0] != '0';
      return s;
   }();
   return *instance;
}

// Top of this thread's stack of traps, linked through their previous fields. Per thread, because a
// jump must land in a frame of the thread that halts.
thread_local detail::HaltTrap* currentTrap = nullptr;

HaltRecord makeRecord(const char* component, const char* file, uint64_t line, const char* message)
{
   HaltRecord record;
   record.component = component != nullptr ? component : "";
   record.file = file != nullptr ? file : "";
   record.line = line;
   record.message = message != nullptr ? message : "";
   return record;
}

void recordHalt(const char* component, const char* file, uint64_t line, const char* message)
{
   HaltRecord record = makeRecord(component, file, line, message);
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.halts.push_back(std::move(record));
}

[[noreturn]] void runHookOrAbort(const char* component, const char* file, uint64_t line,
                                 const char* message)
{
   const HaltRecord record = makeRecord(component, file, line, message);
   HaltHook hook;
   {
      State& s = state();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Copied so that the hook runs without the lock: it may then call halts() or output(), which
      // take the same non-recursive mutex.
      hook = s.hook;
   }
   if (hook)
   {
      hook(record);
   }
   std::fprintf(stderr, "HALT [%s|%s|%lu] %s\n", record.component.c_str(), record.file.c_str(),
                static_cast<unsigned long>(record.line), record.message.c_str());
   std::abort();
}

}  // namespace

std::string output()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   return s.output;
}

std::string takeOutput()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   std::string text;
   // Taking and emptying under one lock loses no text printed in between, as output() followed by
   // clearOutput() could.
   text.swap(s.output);
   return text;
}

void clearOutput()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.output.clear();
}

void setEcho(bool echo)
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.echo = echo;
}

std::vector<HaltRecord> halts()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   return s.halts;
}

uint64_t haltCount()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   return s.halts.size();
}

void clearHalts()
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.halts.clear();
}

void setHaltHook(HaltHook hook)
{
   State& s = state();
   std::lock_guard<std::mutex> lock(s.mutex);
   s.hook = std::move(hook);
}

namespace detail
{

void pushTrap(HaltTrap* trap)
{
   trap->previous = currentTrap;
   currentTrap = trap;
}

void popTrap(HaltTrap* trap)
{
   // After a halt has jumped to this trap it is off the stack already, and this call changes
   // nothing.
   if (currentTrap == trap)
   {
      currentTrap = trap->previous;
   }
}

}  // namespace detail
}  // namespace qvsim::debug

extern "C"
{
   void nQVOXM100_printToDebugger(const char* text)
   {
      if (text == nullptr)
      {
         return;
      }
      qvsim::debug::State& s = qvsim::debug::state();
      std::lock_guard<std::mutex> lock(s.mutex);
      s.output += text;
      if (s.echo)
      {
         std::fputs(text, stderr);
      }
   }

   int32_t nQVOXM100_vsnPrintf(char* buffer, size_t size, const char* format, va_list args)
   {
      // With size 0 nothing is written and the result is still the full length, so a caller can
      // measure first.
      return std::vsnprintf(size == 0 ? nullptr : buffer, size, format, args);
   }

   void nQVOXM250_halt(const char* component, const char* file, uint64_t line, const char* message)
   {
      using namespace qvsim::debug;
      // Every object with a destructor lives in the helpers, so nothing is left behind when the
      // jump below leaves this frame.
      recordHalt(component, file, line, message);
      detail::HaltTrap* trap = currentTrap;
      if (trap != nullptr)
      {
         // Taken off before the jump, so that a second halt goes to the outer trap and not back to
         // this one.
         currentTrap = trap->previous;
         siglongjmp(trap->env, 1);
      }
      runHookOrAbort(component, file, line, message);
   }

}  // extern "C"
