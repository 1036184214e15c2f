/*
 * Chains three driver calls, each needing the one before: the count sizes two user-space arrays,
 * the list call fills them, and the first listed id is then executed. Each call's line is printed
 * before its result is checked, so a failing call still shows up in the output, and the first
 * failed check ends the step.
 */
#include "subroutines.h"

#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/usermem.h>

namespace host
{

namespace calls = qv5917_driver::calls;

bool runFirstSubroutine(qvsim::Loader& loader, qvsim::SessionId session,
                        qvsim::board::Board& board, Checks& checks)
{
   const auto count = call<calls::brenic_getNumSubroutines_Out>(
       loader, session, calls::kCode_brenic_getNumSubroutines, calls::brenic_getNumSubroutines_In{});
   callLine("brenic_getNumSubroutines", count.ioctl, count.status(),
            std::to_string(count.out.subroutineCount) + " subroutines");
   // Rejecting a count of 0 here is what makes ids[0] and starts[n - 1] below valid.
   if (!checks.expect(count.status() == 0 && count.out.subroutineCount != 0,
                      "the package holds no subroutine"))
   {
      return false;
   }
   const uint32_t n = count.out.subroutineCount;
   qvsim::UserSpace& user = loader.userSpace();
   calls::brenic_getSubroutines_In listIn{};
   // One 4-byte entry per subroutine in each array, so 3 subroutines need 12 bytes; the ull factor
   // keeps the product in 64 bits.
   listIn.subroutineIdsAddress = user.map(n * 4ull);
   listIn.subroutineAddressesAddress = user.map(n * 4ull);
   listIn.subroutineCount = n;
   const auto list = call<calls::brenic_getSubroutines_Out>(
       loader, session, calls::kCode_brenic_getSubroutines, listIn);
   std::vector<uint32_t> ids(n), starts(n);
   user.read(listIn.subroutineIdsAddress, ids.data(), n * 4ull);
   user.read(listIn.subroutineAddressesAddress, starts.data(), n * 4ull);
   callLine("brenic_getSubroutines", list.ioctl, list.status(),
            "first " + hex(ids[0]) + " at " + hex(starts[0]) + ", last at " + hex(starts[n - 1]));
   if (!checks.expect(list.status() == 0, "the subroutine list failed"))
   {
      return false;
   }
   // Baseline taken before the run, since only the difference counts: from 5 ended programs, the
   // check below accepts exactly 6.
   const uint64_t ended = board.sequencer().programsEnded();
   calls::brenic_executeSubroutine_In runIn{};
   runIn.subroutineId = ids[0];
   runIn.timeout = 100;
   const auto run = call<calls::brenic_executeSubroutine_Out>(
       loader, session, calls::kCode_brenic_executeSubroutine, runIn);
   callLine("brenic_executeSubroutine", run.ioctl, run.status(),
            "subroutine " + hex(ids[0]) + ", board programs ended: " +
                std::to_string(board.sequencer().programsEnded() - ended));
   return checks.expect(run.status() == 0 && board.sequencer().programsEnded() == ended + 1,
                        "the subroutine did not run to its end");
}

}  // namespace host
