// The sequence engine's subroutines on a board at level 15:
//   - the level-13 download: the default package's 6,366 words through the local RAM
//     controller (three mailbox writes per word), in words per second, against a plain loop
//     that writes the same words straight into the board's local RAM;
//   - executeSubroutine through Loader::call, a subroutine of the package run on source 3 and
//     waited for, against the null call at the same depth.

#include <vector>

#include <brenicTools/SubroutineDownloader.h>

#include <qv5917_driver/QuelvarDevice.h>
#include <qv5917_driver/QuelvarServices.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>

#include "bench.h"
#include "board_session.h"

namespace qvbench
{
namespace
{

namespace calls = qv5917_driver::calls;

// Used both to register the plain loop and to name it as the download's baseline; the registry
// matches names by their text, so the two uses must stay identical.
const char* const kPlainLoop = "sequencer/plain loop writing the package into the board's RAM";
const char* const kNullCallLoader = "ioctl road/null call through Loader::call";

qv5917_driver::QuelvarHelper* helperOf(BoardSession& board)
{
   // static_cast makes no run-time check, so the object behind the board's device must really be a
   // QuelvarDevice. A null pointer stays null through the casts and is caught below.
   auto* device = static_cast<qv5917_driver::QuelvarDevice*>(
       static_cast<nQVBRAL000::tDevice*>(board.loader.deviceObject(board.device)));
   return device == nullptr ? nullptr : device->getHelper();
}

void plainLoop(benchmark::State& state)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   std::vector<uint64_t> words(qv5917_driver::kDefaultSubroutineDataSize / 8);
   for (size_t i = 0; i < words.size(); ++i)
   {
      // Read before timing starts, so the timed loop only writes, and it puts back the values the
      // RAM already holds.
      words[i] = board.board->sequencer().ramWord(static_cast<uint32_t>(i));
   }
   for (auto _ : state)
   {
      for (size_t i = 0; i < words.size(); ++i)
      {
         board.board->sequencer().setRamWord(static_cast<uint32_t>(i), words[i]);
      }
   }
   // kIsRate divides the total by the elapsed time: 6,366 words over 100 iterations count as
   // 636,600 words.
   state.counters["words/s"] = benchmark::Counter(
       static_cast<double>(words.size()) * static_cast<double>(state.iterations()),
       benchmark::Counter::kIsRate);
}

void levelThirteenDownload(benchmark::State& state)
{
   BoardSession board;
   // A board that is not up and a board without a device object both end in the null check below;
   // helperOf is not called in the first case.
   qv5917_driver::QuelvarHelper* helper = board.up() ? helperOf(board) : nullptr;
   if (helper == nullptr)
   {
      state.SkipWithError("the board did not come up");
      return;
   }
   auto* iso = helper->service<qv5917_driver::IsolatedObjects>();
   auto* list = helper->service<qv5917_driver::SubroutineListService>();
   // A reference to the package held by the register, not a copy, so the board must outlive its
   // use here and in the counter at the end.
   const auto& package =
       *static_cast<qv5917_driver::SubroutinePackageRegister*>(list)->subroutinePackagePtr.get();
   brenictools::SubroutineDownloader downloader(iso->getLocalRAMController(), 0, 0x2000);
   board.board->setLogging(false);
   nQVBRALS100::tStatus status;
   {
      // The inner block ends the allocation counter's life right after the loop, before the status
      // check and the rate are worked out.
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         downloader.downloadSubroutineData(package, status);
         // With three mailbox writes per word, one download of 6,366 words makes 19,098 writes.
         // Their transactions are cleared with the clock stopped, so that the clearing does not
         // count against the download.
         state.PauseTiming();
         board.board->nonIsolatedFpga().mailbox().clearTransactions();
         state.ResumeTiming();
      }
   }
   if (status.isFatal())
   {
      state.SkipWithError("the download failed");
   }
   state.counters["words/s"] = benchmark::Counter(
       static_cast<double>(package.getSubroutineCommands().size()) *
           static_cast<double>(state.iterations()),
       benchmark::Counter::kIsRate);
}

void executeSubroutine(benchmark::State& state)
{
   BoardSession board;
   if (!board.up())
   {
      state.SkipWithError(board.failure.c_str());
      return;
   }
   board.board->setLogging(false);
   // The input and output blocks are set up once and used again by every iteration, which keeps
   // their preparation out of the timed loop.
   calls::brenic_executeSubroutine_In in{};
   in.subroutineId = qv5917_defaultSubroutineTables[1][10];
   in.timeout = 100;
   calls::brenic_executeSubroutine_Out out{};
   int32_t result = 0;
   {
      HeapAllocations allocations(state);
      for (auto _ : state)
      {
         // The result of the call itself and the status in its output block are both ORed in. A
         // bit once set stays set, so a single failed iteration still shows in the one check after
         // the loop.
         result |= board.throughLoader(calls::kCode_brenic_executeSubroutine, &in, sizeof in, &out,
                                       sizeof out);
         result |= out.status;
         if ((state.iterations() & 1023) == 0)
         {
            board.board->nonIsolatedFpga().mailbox().clearTransactions();
         }
      }
   }
   if (result != 0)
   {
      state.SkipWithError("the call failed");
   }
}

}  // namespace

// The initializer is there for its side effect, the registration; nothing reads the pointer, hence
// the attribute.
[[maybe_unused]] static benchmark::internal::Benchmark* plainLoopBaseline =
    baseline(kPlainLoop, &plainLoop);
QVBENCH_MEASURE(levelThirteenDownload, "sequencer/level-13 download of the default package",
                kPlainLoop);
QVBENCH_MEASURE(executeSubroutine, "sequencer/executeSubroutine through Loader::call",
                kSyscallBaseline, kNullCallLoader);

}  // namespace qvbench
