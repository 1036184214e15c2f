// Level 11 alone: the calibration constants of the self-calibration map's soft copy moved into
// the isolated FPGA through the ioctl road (the version check, the ~190 forced register writes
// through the mailbox, then the 239 noise samples), as loadCalibrationToFirmwareFromStorageMapSoftcopy
// runs it on a board at level 15.

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>

#include "bench.h"
#include "board_session.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

void calibrationReload(benchmark::State& state)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   int32_t status = 0;
   callOut<calls::dravk_reserveResources_Out>(board, calls::kCode_dravk_reserveResources,
                                              calls::dravk_reserveResources_In{1, 0}, &status);
   calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_In in{};
   in.channelMask = 1;
   bool failed = status != 0;
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         callOut<calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_Out>(
             board, calls::kCode_tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy, in,
             &status);
         failed |= status != 0;
      }
   }
   if (failed)
   {
      state.SkipWithError("the calibration reload did not succeed");
   }
}

QVBENCH_MEASURE(calibrationReload,
                "calibration/level 11 alone: the self map's constants and the noise waveform "
                "loaded through the ioctl road",
                kSyscallBaseline);

}  // namespace
}  // namespace qvbench
