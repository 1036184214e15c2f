// Test control of the stand-in kernel layer: kernel debugger output and halt.
//
// Everything passed to nQVOXM100_printToDebugger is captured in one text buffer (and also
// written to stderr when echo is on: setEcho(true), or QVSIM_ECHO=1 in the environment).
//
// Halt: nQVOXM250_halt records the halt (component, file, line, message) and then, in this
// order:
//   1. if the calling thread runs inside catchHalt(), jumps back out of it (siglongjmp);
//   2. else, if a halt hook is installed, calls it; a hook may leave by throwing or by a
//      jump of its own;
//   3. else (or if the hook returns) prints the halt to stderr and aborts the process.
//
// Why a jump and not an exception: driver code is built with -fno-exceptions and its
// destructors are noexcept, so an exception thrown through driver frames is not reliable
// (an assertion inside a destructor would end in std::terminate). siglongjmp needs nothing
// from the frames it leaves. The price: the frames between catchHalt() and the halt are
// abandoned without running destructors. Keep objects with destructors (std::string,
// containers, RAII locks) out of the statement passed to catchHalt(), and expect that
// kernel-heap blocks the abandoned driver code had allocated stay allocated.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvsim::debug
{

// ---- captured debugger output ----
std::string output();      // text captured since the last clear
std::string takeOutput();  // the text, then clears it
void clearOutput();
void setEcho(bool echo);

// ---- halt ----
struct HaltRecord
{
   std::string component;
   std::string file;
   uint64_t line = 0;
   std::string message;
};

std::vector<HaltRecord> halts();  // every halt since the last clearHalts()
uint64_t haltCount();
void clearHalts();

// Hook for halts outside catchHalt(); an empty function restores the default (abort).
using HaltHook = std::function<void(const HaltRecord&)>;
void setHaltHook(HaltHook hook);

namespace detail
{
struct HaltTrap
{
   sigjmp_buf env;
   HaltTrap* previous;
};
void pushTrap(HaltTrap* trap);
void popTrap(HaltTrap* trap);
}  // namespace detail

// Runs statement(); returns true when it halted (the statement was left at the halt),
// false when it completed. Works on the calling thread only; nests.
template <typename F>
bool catchHalt(F&& statement)
{
   detail::HaltTrap trap;
   if (sigsetjmp(trap.env, 0) != 0)
   {
      // nQVOXM250_halt already removed the trap before jumping here.
      return true;
   }
   detail::pushTrap(&trap);
   statement();
   detail::popTrap(&trap);
   return false;
}

}  // namespace qvsim::debug
