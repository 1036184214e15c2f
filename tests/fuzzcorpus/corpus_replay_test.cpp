// The fuzzer's committed seed corpus replayed through the fuzz harness in the test command, so
// that a regression on any call at its exact size, or in the harness's decoder, shows without
// clang: every call once, and the deeper sequences. A finding of the harness ends the program.
// The corpus is cut into slices, each replayed by its own test (its own process under CTest), so
// that the replay's bring-ups run side by side instead of being the test command's long pole.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>

#include "harness.h"
#include "protocol_check.h"
#include "qvtest.h"
#include "seeds_calls.h"

namespace
{

namespace calls = qv5917_driver::calls;

std::vector<std::filesystem::path> corpus()
{
   std::vector<std::filesystem::path> files;
   const std::filesystem::path directory = std::filesystem::path(QV_SOURCE_ROOT) / "fuzz" / "corpus";
   for (const auto& entry : std::filesystem::directory_iterator(directory))
   {
      if (entry.is_regular_file())
      {
         files.push_back(entry.path());
      }
   }
   std::sort(files.begin(), files.end());
   return files;
}

constexpr int kSlices = 16;

class CorpusTest : public qvtest::KernelHeapTest
{
};

class CorpusReplayTest : public qvtest::KernelHeapTest, public ::testing::WithParamInterface<int>
{
};

TEST_F(CorpusTest, HoldsEveryCallOnceAtItsExactSize)
{
   std::vector<std::string> names;
   for (const auto& file : corpus())
   {
      names.push_back(file.filename().string());
   }
   const auto has = [&](const calls::CallDescription& call)
   {
      const std::string name = std::string("call-") + call.group + "_" + call.name;
      return std::find(names.begin(), names.end(), name) != names.end();
   };
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      EXPECT_TRUE(has(calls::kCalls_qv5917[i])) << calls::kCalls_qv5917[i].name;
   }
   for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
   {
      EXPECT_TRUE(has(calls::kCalls_pxiCooling[i])) << calls::kCalls_pxiCooling[i].name;
   }
}

// Slice k replays the inputs whose place in the sorted corpus is k modulo the slice count: the
// costly families (the DMA reach seeds, the inputs that remove the device) spread over slices.
TEST_P(CorpusReplayTest, EveryInputRunsAndNothingIsLeftAfterUnload)
{
   // The inputs write raw registers (the mailbox's, the SPI engine's, a DMA channel's start)
   // as any client may: the board refuses what breaks its protocols, and that is no finding.
   qvtest::allowProtocolViolationsUntilTheTestEnds();
   const std::vector<std::filesystem::path> files = corpus();
   ASSERT_GE(files.size(), static_cast<size_t>(kSlices));
   for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kSlices)
   {
      std::ifstream stream(files[i], std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                       std::istreambuf_iterator<char>());
      SCOPED_TRACE(files[i].filename().string());
      qvfuzz::runInput(bytes.data(), bytes.size());
   }
   qvfuzz::shutDown();
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
}

INSTANTIATE_TEST_SUITE_P(, CorpusReplayTest, ::testing::Range(0, kSlices));

// A client may drive a PXI trigger line by a raw write of its configuration register; no close
// undoes that, and the kept board carries it on. The next input, which never touched the line
// (here a reset to 12 from a session that then closes, as the fuzzer found it), is not blamed for
// it: without the harness's new starting point it ends the program with "PXI trigger line 4 still
// driven once every session closed".
TEST_F(CorpusTest, ALineAClientDroveDirectlyIsNotBlamedOnTheNextInput)
{
   constexpr uint16_t kNameOffset = 0x2000;
   const std::string name = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
   calls::arm_write_In write{};
   write.nameSize = name.size();
   write.registerId = 0x80ECB8AB;  // the configuration of PXI trigger line 4
   write.value = 0xFFFFFFFFu;      // the direction bit drives the line
   qvfuzz::Writer drive;
   drive.u8(qvfuzz::kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
   qvfuzz::blockCall(drive, calls::kCode_arm_write, 0, write, {{qvfuzz::kPlaceValid, kNameOffset}});
   qvfuzz::Writer next;
   next.u8(qvfuzz::kRacingReset).u8(0).u8(12).u8(qvfuzz::kClose).u8(0);
   for (const qvfuzz::Writer* input : {&drive, &next, &next})
   {
      qvfuzz::runInput(input->bytes.data(), input->bytes.size());
   }
   qvfuzz::shutDown();
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
}

}  // namespace
