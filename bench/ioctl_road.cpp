// The ioctl road: the null call (the setup-level query) and a register read by map name, each
// through Loader::call (as a client calls) and at the driver's ioctl callback (as the kernel
// layer calls it), with the driver's kernel-heap allocations per call.

#include <functional>
#include <string>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>

#include "bench.h"
#include "board_session.h"
#include "instructions.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

const char* const kNullCallLoader = "ioctl road/null call through Loader::call";
const char* const kNullCallCallback = "ioctl road/null call at the ioctl callback";
// The bridge chip's map and its signature register.
const char* const kBridgeMap = "WEXEL_Ver23.3.0f121";
constexpr uint32_t kSignatureRegister = 0xC0000000u;

enum class Depth
{
   Loader,
   Callback,
};

// Repeats one call at one depth on a board at level 15. The input block is made once the
// session exists (it may point into the session's user space). A call whose ioctl or status
// fails ends the measure with an error.
template <typename In, typename Out>
void repeat(benchmark::State& state, const char* label, uint32_t code, Depth depth,
            const std::function<In(BoardSession&)>& makeInput)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   const In in = makeInput(board);
   const BoardSession::PlacedCall placed = board.place(code, &in, sizeof(In), sizeof(Out));
   int32_t result = 0;
   Out out{};
   // The first calls fill what lives from one call to the next (the per-thread tables of the
   // kernel layer's fault points, caches), as they are on a client's thousandth call.
   for (int i = 0; i < 16 && depth == Depth::Callback; ++i)
   {
      result |= board.atCallback(placed);
   }
   {
      HeapAllocations allocations(state);
      Instructions instructions(state, label);
      for (auto _ : state)
      {
         result |= depth == Depth::Callback
                       ? board.atCallback(placed)
                       : board.throughLoader(code, &in, sizeof(In), &out, sizeof(Out));
      }
   }
   if (depth == Depth::Callback)
   {
      out = board.loader.sessionSpace(board.session)->get<Out>(placed.output);
   }
   if (result != 0 || out.status != 0)
   {
      state.SkipWithError("the call failed");
   }
}

template <Depth depth>
void nullCall(benchmark::State& state)
{
   repeat<calls::qv5917_getSetupLevel_In, calls::qv5917_getSetupLevel_Out>(
       state, depth == Depth::Callback ? "null call at the ioctl callback" : "null call through Loader::call",
       calls::kCode_qv5917_getSetupLevel, depth,
       [](BoardSession&) { return calls::qv5917_getSetupLevel_In{}; });
}

template <Depth depth>
void armRead(benchmark::State& state)
{
   repeat<calls::arm_read_In, calls::arm_read_Out>(state,
                                                   depth == Depth::Callback
                                                       ? "arm_read by name at the ioctl callback"
                                                       : "arm_read by name through Loader::call",
                                                   calls::kCode_arm_read, depth,
                                                   [](BoardSession& board)
                                                   {
                                                      const std::string name = kBridgeMap;
                                                      calls::arm_read_In in{};
                                                      in.nameAddress = board.placeBytes(
                                                          name.data(), name.size());
                                                      in.nameSize = name.size();
                                                      in.registerId = kSignatureRegister;
                                                      return in;
                                                   });
}

QVBENCH_MEASURE(nullCall<Depth::Loader>, kNullCallLoader, kSyscallBaseline);
QVBENCH_MEASURE(nullCall<Depth::Callback>, kNullCallCallback, kSyscallBaseline);
QVBENCH_MEASURE(armRead<Depth::Loader>, "ioctl road/arm_read by name through Loader::call",
                kSyscallBaseline, kNullCallLoader);
QVBENCH_MEASURE(armRead<Depth::Callback>, "ioctl road/arm_read by name at the ioctl callback",
                kSyscallBaseline, kNullCallCallback);

}  // namespace
}  // namespace qvbench
