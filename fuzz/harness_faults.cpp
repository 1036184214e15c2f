// The kernel layer's refusals inside an input: a rule of the stand-in's fault points armed for
// the input's next steps (the n-th call of a point fails, or every call after the first n),
// and cleared again before the input's sessions close, so that the closes, the checks and the
// board's way back to 15 meet a sound kernel layer. Also the check of the driver's debug
// output: every line it printed during an input is finished and bounded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <qvsdbg/qvsdbg.h>
#include <qvsim/debug.h>
#include <qvsim/faults.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

namespace faults = qvsim::faults;

// With QVFUZZ_POINTS set, the harness prints on stderr where each phase of an input begins (its
// steps from the start, or from the end of one of its own kFaults operations, which arm and
// clear rules), and the calls of each fault point every operation made:
//   ==qvfuzz== phase <offset of the phase's first operation>
//   ==qvfuzz== op <offset of the operation> <point index>:<calls> ...
// (points with no call left out). A rule armed where a phase begins, for the n-th call up to
// the calls of the phase's operations, refuses one call the phase makes (scripts/fault-expand.sh
// builds such inputs).
const bool kReportPoints = std::getenv("QVFUZZ_POINTS") != nullptr;

// Longest line the driver prints: its line buffer, less the terminating NUL.
constexpr size_t kLongestDebugLine = qvsdbg_kLineBufferSize - 1;

}  // namespace

void Board::faultOperation(Reader& in)
{
   const uint8_t rule = in.u8() % kFaultRuleCount;
   if (rule == kFaultClear)
   {
      clearFaults();
      return;
   }
   const char* point = kFaultPoints[in.u8() % kFaultPointCount];
   const uint16_t n = in.u16();
   if (rule == kFaultNth)
   {
      faults::failNth(point, 1ull + n, 1ull + in.u8());
   }
   else
   {
      faults::failAfter(point, n);
   }
   faultsArmed_ = true;
}

void Board::clearFaults()
{
   if (faultsArmed_)
   {
      if (kTrace)
      {
         std::string refused;
         for (const std::string& point : faults::failedPoints())
         {
            refused += " " + point;
         }
         std::fprintf(stderr, "qvfuzz: the kernel layer refused:%s\n", refused.c_str());
      }
      faults::clearAll();
      faultsArmed_ = false;
   }
}

void Board::beginPointPhase(size_t offset)
{
   if (!kReportPoints)
   {
      return;
   }
   std::fprintf(stderr, "==qvfuzz== phase %zu\n", offset);
   pointOperation_ = kNoOperation;
   notePointCalls(kNoOperation);
}

void Board::notePointCalls(size_t nextOperation)
{
   if (!kReportPoints)
   {
      return;
   }
   if (pointOperation_ != kNoOperation && !pointCalls_.empty())
   {
      std::string line = "==qvfuzz== op " + std::to_string(pointOperation_);
      for (uint32_t i = 1; i < kFaultPointCount; ++i)
      {
         const uint64_t now = faults::calls(kFaultPoints[i]);
         if (now > pointCalls_[i])
         {
            line += " " + std::to_string(i) + ":" + std::to_string(now - pointCalls_[i]);
         }
      }
      std::fprintf(stderr, "%s\n", line.c_str());
   }
   pointCalls_.assign(kFaultPointCount, 0);
   for (uint32_t i = 1; i < kFaultPointCount; ++i)
   {
      pointCalls_[i] = faults::calls(kFaultPoints[i]);
   }
   pointOperation_ = nextOperation;
}

// What the driver printed since the last check: whole lines of printable text, none longer
// than its line buffer holds (a line cut short or a format run wild shows here).
void Board::checkDebugOutput(const char* when)
{
   const std::string text = qvsim::debug::takeOutput();
   size_t start = 0;
   while (start < text.size())
   {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos)
      {
         finding(std::string("the driver's debug output ends in an unfinished line ") + when +
                 ": " + text.substr(start, 80));
      }
      if (end + 1 - start > kLongestDebugLine)
      {
         finding("the driver printed a debug line of " + std::to_string(end + 1 - start) +
                 " characters " + when);
      }
      for (size_t i = start; i < end; ++i)
      {
         const unsigned char c = static_cast<unsigned char>(text[i]);
         if ((c < 0x20 && c != '\t') || c >= 0x7F)
         {
            finding(std::string("the driver printed a control character in a debug line ") +
                    when + ": " + text.substr(start, end - start));
         }
      }
      start = end + 1;
   }
}

}  // namespace qvfuzz
