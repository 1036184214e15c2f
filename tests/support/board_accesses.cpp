/*
 * Checks the simulated board's access log against an expected list and reports a mismatch at the
 * caller's source line. Both expectation forms share one comparison and differ in which part of
 * the log they pass to it.
 */
#include "board_accesses.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qvtest
{
namespace
{

void compare(const std::vector<qvsim::board::BarAccess>& seen,
             const std::vector<qvsim::board::BarAccess>& expected, const std::source_location& where)
{
   // Ends as the length of the common prefix. If 3 entries were seen, 2 expected and those 2
   // agree, it is 2: the seen list gets its last entry marked, the expected list none.
   size_t first = 0;
   while (first < seen.size() && first < expected.size() && seen[first] == expected[first])
   {
      ++first;
   }
   if (first == seen.size() && first == expected.size())
   {
      return;
   }
   ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
       << "the board's accesses differ from entry " << first << "\n  expected ("
       << expected.size() << "):\n"
       << describeAccesses(expected, first) << "  seen (" << seen.size() << "):\n"
       << describeAccesses(seen, first);
}

}  // namespace

std::string describeAccesses(const std::vector<qvsim::board::BarAccess>& accesses,
                             size_t firstDifference)
{
   std::string out;
   for (size_t i = 0; i < accesses.size(); ++i)
   {
      const qvsim::board::BarAccess& a = accesses[i];
      char line[96];
      std::snprintf(line, sizeof line, "  %s %s 0x%llx/%u = 0x%llx\n", i == firstDifference ? ">" : " ",
                    a.write ? "wr" : "rd", static_cast<unsigned long long>(a.offset), a.width,
                    static_cast<unsigned long long>(a.value));
      out += line;
   }
   return out;
}

void expectAccesses(qvsim::board::Bar& board,
                    const std::vector<qvsim::board::BarAccess>& expected,
                    std::source_location where)
{
   compare(board.log(), expected, where);
   // Reached after a mismatch too, because the reported failure is non-fatal; the next expectation
   // therefore starts from an empty log either way.
   board.clearLog();
}

void expectAccesses(qvsim::board::Bar& board, uint64_t start, uint64_t size,
                    const std::vector<qvsim::board::BarAccess>& expected,
                    std::source_location where)
{
   compare(board.log(start, size), expected, where);
}

}  // namespace qvtest
