// Expectations over the board's access log.
//
//   using qvtest::rd; using qvtest::wr;
//   board->clearLog();
//   ... the driver runs ...
//   qvtest::expectAccesses(*board, {wr(0x80324, 4, 0x00420000), rd(0x80328, 4, 0x00201234)});
//
// expectAccesses expects the log to hold exactly these accesses, in this order (direction,
// BAR offset, width in bytes, value), reports a mismatch at the caller's line with both lists
// and the first entry that differs, and then clears the log, so that the next expectation of
// a whole-road test covers only what came after. The form with a range looks only at the
// accesses inside [start, start + size) and leaves the log as it is.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include <board/bar.h>

namespace qvtest
{

inline qvsim::board::BarAccess rd(uint64_t offset, unsigned width, uint64_t value)
{
   return qvsim::board::BarAccess{false, offset, width, value, {}};
}

inline qvsim::board::BarAccess wr(uint64_t offset, unsigned width, uint64_t value)
{
   return qvsim::board::BarAccess{true, offset, width, value, {}};
}

// "rd 0x80328/4 = 0x201234", one access per line; the first line that differs from the other
// list marked.
std::string describeAccesses(const std::vector<qvsim::board::BarAccess>& accesses,
                             size_t firstDifference);

// The writes of the log, oldest first.
inline std::vector<qvsim::board::BarAccess> writesIn(const qvsim::board::Bar& board)
{
   std::vector<qvsim::board::BarAccess> writes;
   for (const qvsim::board::BarAccess& a : board.log())
   {
      if (a.write)
      {
         writes.push_back(a);
      }
   }
   return writes;
}

void expectAccesses(qvsim::board::Bar& board,
                    const std::vector<qvsim::board::BarAccess>& expected,
                    std::source_location where = std::source_location::current());
void expectAccesses(qvsim::board::Bar& board, uint64_t start, uint64_t size,
                    const std::vector<qvsim::board::BarAccess>& expected,
                    std::source_location where = std::source_location::current());

}  // namespace qvtest
