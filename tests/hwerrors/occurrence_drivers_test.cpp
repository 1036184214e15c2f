// The occurrence mux and the error manager over the registers of one error block (the test
// map with the block's layout), against a recording fake that plays the block.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <qvhtl/Vector.h>
#include <qvtest.h>

#include "occurrence_block_fake.h"

namespace hwerrors_test
{
namespace
{

using nQVBRALS100::tStatus;
using regmaps_test::R;
using regmaps_test::W;

// Checks the mux and the two error managers by the words they put on the bus: the fake logs reads
// and writes, and the tests compare them in order. The drivers hold addresses of registers in the
// map, and the map passes accesses inside its window on to the fake. Commands and status of the
// mux share one offset, so a status read only has meaning after the write that selects its input.
// A failed status passed in stops a call before it reaches the bus.
constexpr int64_t kOutOfWindow = -52006;
constexpr int64_t kAccessFailed = -1074116992;

class OccurrenceDriversTest : public qvtest::KernelHeapTest
{
protected:
   // A block of ten inputs carrying IDs 700 to 709; the map's window covers windowSize bytes.
   void build(uint32_t windowSize = 0xFFFFFFFFu)
   {
      std::vector<uint16_t> ids;
      for (uint16_t i = 0; i < 10; ++i)
      {
         ids.push_back(static_cast<uint16_t>(700 + i));
      }
      // The map is given the fake's address and the drivers the addresses of the map's registers,
      // so a second call has to replace all of them together.
      fake = std::make_unique<OccurrenceBlockFake>(ids);
      map = std::make_unique<tMap>(fake.get(), 0u, 0u, windowSize);
      mux = std::make_unique<tMux>(&map->OccurrenceMuxConfigRegType,
                                   &map->OccurrenceMuxStatusRegType, 10);
      // Both managers read the same occurrence register; what differs is the configuration
      // register and its layout.
      boardManager = std::make_unique<tBoardManager>(&map->BoardConfigReg, &map->OccurrenceRegType);
      channelManager =
          std::make_unique<tChannelManager>(&map->ChannelConfigReg, &map->OccurrenceRegType);
   }

   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      build();
   }

   void TearDown() override
   {
      channelManager.reset();
      boardManager.reset();
      mux.reset();
      map.reset();
      qvtest::KernelHeapTest::TearDown();
   }

   std::unique_ptr<OccurrenceBlockFake> fake;
   std::unique_ptr<tMap> map;
   std::unique_ptr<tMux> mux;
   std::unique_ptr<tBoardManager> boardManager;
   std::unique_ptr<tChannelManager> channelManager;
};

TEST_F(OccurrenceDriversTest, LatchedInputsAreAppendedInInputOrderEachReadAfterItsSelection)
{
   tStatus status;
   qvhtl::Vector<uint16_t> ids;
   ids.append(1, status);

   mux->getLatchedInputs(ids, status);
   EXPECT_EQ(status.getCode(), 0);
   ASSERT_EQ(ids.size(), 1u);  // nothing latched: the vector is unchanged

   // Injected in descending order, so 703 before 707 in the result has to come from the input
   // order of the walk.
   fake->inject(7);
   fake->inject(3);
   fake->log.clear();
   mux->getLatchedInputs(ids, status);
   EXPECT_EQ(status.getCode(), 0);
   ASSERT_EQ(ids.size(), 3u);
   EXPECT_EQ(ids[1], 703);
   EXPECT_EQ(ids[2], 707);

   // Every input is selected by one write, input 0 too (the hardware still shows the input
   // selected last); a latched input's status is read twice.
   std::vector<Access> expected;
   for (uint32_t input = 0; input < 10; ++input)
   {
      // The status word is the ID with 0x4000 added when latched: input 3 gives 703 + 0x4000 =
      // 0x42BF. With the two repeated reads the walk makes 10 writes and 12 reads.
      const uint32_t word = 700 + input + ((input == 3 || input == 7) ? 0x4000u : 0u);
      expected.push_back(W(32, kMuxOffset, input << 16));
      expected.push_back(R(32, kMuxOffset, word));
      if (word & 0x4000u)
      {
         expected.push_back(R(32, kMuxOffset, word));
      }
   }
   EXPECT_EQ(fake->log, expected);

   // A second walk, which starts while the hardware still selects input 9, finds the same.
   fake->inject(9);
   qvhtl::Vector<uint16_t> again;
   mux->getLatchedInputs(again, status);
   EXPECT_EQ(status.getCode(), 0);
   // Inputs 3 and 7 are listed again because the first walk read their latches without clearing
   // them.
   ASSERT_EQ(again.size(), 3u);
   EXPECT_EQ(again[0], 703);
   EXPECT_EQ(again[1], 707);
   EXPECT_EQ(again[2], 709);
}

TEST_F(OccurrenceDriversTest, ActionsAndSelectionsWriteOnceEachTime)
{
   tStatus status;
   mux->disableInput(5, status);
   // The repeat must reach the register again; the driver may not skip it because the word is
   // unchanged.
   mux->disableInput(5, status);
   mux->enableInput(9, status);
   mux->clearAllLatched(status);
   EXPECT_EQ(status.getCode(), 0);
   // The input number starts at bit 16; 0x20000000 disables and 0x10000000 enables, so 0x10090000
   // enables input 9. The clear, 0x400, names no input.
   EXPECT_EQ(fake->log,
             (std::vector<Access>{W(32, kMuxOffset, 0x20050000u), W(32, kMuxOffset, 0x20050000u),
                                  W(32, kMuxOffset, 0x10090000u), W(32, kMuxOffset, 0x00000400u)}));
   EXPECT_FALSE(fake->inputs[5].enabled);
   EXPECT_TRUE(fake->inputs[9].enabled);

   fake->inject(3);
   fake->log.clear();
   EXPECT_TRUE(mux->isInputLatched(3, status));
   EXPECT_FALSE(mux->isInputLatched(0, status));
   EXPECT_EQ(status.getCode(), 0);
   // Selecting input 0 writes a word of zero, and that write is needed because input 3 is still
   // the selected one.
   EXPECT_EQ(fake->log,
             (std::vector<Access>{W(32, kMuxOffset, 0x00030000u), R(32, kMuxOffset, 0x4000u | 703),
                                  W(32, kMuxOffset, 0x00000000u), R(32, kMuxOffset, 700)}));
}

TEST_F(OccurrenceDriversTest, ManagerStrobesWriteEveryTimeInEitherLayout)
{
   struct Case
   {
      const char* layout;
      tavik_shared::ErrorManagerInterface* manager;
      uint32_t offset;
      // Enable is 0x1 in both layouts, but disable is 0x10 for the board and 0x2 for a channel.
      uint32_t disableBit;
   } cases[] = {
       {"board", boardManager.get(), kBoardConfigOffset, 0x10},
       {"channel", channelManager.get(), kChannelConfigOffset, 0x2},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.layout);
      fake->log.clear();
      tStatus status;
      c.manager->enable(status);
      c.manager->enable(status);
      c.manager->disable(status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(fake->log, (std::vector<Access>{W(32, c.offset, 0x1), W(32, c.offset, 0x1),
                                                W(32, c.offset, c.disableBit)}));
   }
}

TEST_F(OccurrenceDriversTest, TheFirstErrorIsTheTenLowBitsOfTheOccurrenceRegister)
{
   tStatus status;
   EXPECT_EQ(boardManager->readErrorStatus(status), 0);
   boardManager->enable(status);
   fake->inject(4);
   fake->inject(2);
   EXPECT_EQ(boardManager->readErrorStatus(status), 704);
   // The forced value takes the place of the recorded 704, and its upper six bits must be dropped:
   // 0xFFFF becomes 0x3FF.
   fake->forcedOccurrence = 0xFFFF;
   EXPECT_EQ(boardManager->readErrorStatus(status), 0x3FF);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(OccurrenceDriversTest, AnIncomingErrorTouchesNothing)
{
   // With input 0 latched, a real status read would answer true, so the false below shows that the
   // failed status stopped the call.
   fake->inject(0);
   tStatus status;
   status.setCode(-1, "qv5917_driver", "test", 1);
   qvhtl::Vector<uint16_t> ids;
   mux->disableInput(1, status);
   mux->enableInput(1, status);
   EXPECT_FALSE(mux->isInputLatched(0, status));
   mux->getLatchedInputs(ids, status);
   mux->clearAllLatched(status);
   boardManager->enable(status);
   boardManager->disable(status);
   EXPECT_EQ(boardManager->readErrorStatus(status), 0);
   EXPECT_EQ(status.getCode(), -1);
   EXPECT_TRUE(ids.empty());
   EXPECT_TRUE(fake->log.empty());
}

TEST_F(OccurrenceDriversTest, RegistersOutsideTheWindowAreNotAccessed)
{
   build(kMuxOffset);  // the mux and occurrence registers lie outside, the configurations in
   fake->inject(2);
   struct Case
   {
      const char* what;
      // A std::function is needed because the lambdas capture by reference; a plain function
      // pointer could not hold them.
      std::function<void(tStatus&)> call;
   } cases[] = {
       {"disableInput", [&](tStatus& s) { mux->disableInput(2, s); }},
       {"isInputLatched", [&](tStatus& s) { EXPECT_FALSE(mux->isInputLatched(2, s)); }},
       {"clearAllLatched", [&](tStatus& s) { mux->clearAllLatched(s); }},
       {"readErrorStatus", [&](tStatus& s) { EXPECT_EQ(boardManager->readErrorStatus(s), 0); }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      c.call(status);
      EXPECT_EQ(status.getCode(), kOutOfWindow);
      EXPECT_TRUE(fake->log.empty());
   }
}

TEST_F(OccurrenceDriversTest, AFailedAccessLeavesItsCodeAndTheSoftCopyAnswers)
{
   fake->inject(3);
   fake->inject(6);
   tStatus status;
   EXPECT_TRUE(mux->isInputLatched(3, status));  // the soft copy now shows a latch
   ASSERT_EQ(status.getCode(), 0);

   // A failed selection: no status read; the soft copy's latched bit is the answer.
   fake->failWrite[kMuxOffset] = kAccessFailed;
   fake->log.clear();
   // Input 4 was never latched: the true is left over from the read of input 3, so the answer
   // means something only when the status is clean.
   EXPECT_TRUE(mux->isInputLatched(4, status));
   EXPECT_EQ(status.getCode(), kAccessFailed);
   EXPECT_EQ(fake->log, (std::vector<Access>{W(32, kMuxOffset, 0x00040000u)}));

   // The walk goes on after a failure without touching anything more.
   fake->failWrite.clear();
   // A failed read delivers 0xFFFFFFFF, in which the latched bit 0x4000 is set too, yet no ID may
   // be appended. The status then carries the error, so inputs 1 to 9 cause no access.
   fake->failRead[kMuxOffset] = kAccessFailed;
   fake->log.clear();
   tStatus walk;
   qvhtl::Vector<uint16_t> ids;
   mux->getLatchedInputs(ids, walk);
   EXPECT_EQ(walk.getCode(), kAccessFailed);
   EXPECT_TRUE(ids.empty());
   EXPECT_EQ(fake->log,
             (std::vector<Access>{W(32, kMuxOffset, 0x00000000u), R(32, kMuxOffset, 0xFFFFFFFFu)}));
}

}  // namespace
}  // namespace hwerrors_test
