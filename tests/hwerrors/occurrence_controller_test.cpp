// The occurrence error controller over the drivers of one error block (the test map's
// registers, played by the recording fake) with the board's generated input and error maps:
// injected errors are disabled, latched, reported, listed and cleared.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <qv5917_driver_codegen/ErrorMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <qvbral/protons/memory/memory.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>
#include <qvsim/clock.h>
#include <qvtest.h>
#include <tavik_shared/OccurrenceErrorController.h>

#include "occurrence_block_fake.h"

namespace hwerrors_test
{
namespace
{

using nQVBRALS100::tStatus;
using regmaps_test::R;
using regmaps_test::W;

// Injects errors into a fake error block and judges the controller by the status code it leaves
// and the register accesses the fake has logged. A block pairs its own fake and register map with
// a controller, while the input and error maps are shared through the fixture. Errors enter
// through an input or as a forced occurrence value, and the log is cleared where earlier steps
// would add to it. A call needs a clean status on entry to do its work, so a test that expects a
// failure continues with a new one.
constexpr int64_t kHardwareError = -1074116981;
constexpr int64_t kNotIdle = -1074116984;

// One error block: the fake, the map over it and the controller over the block's drivers.
struct Block
{
   // Declaration order matters: members are destroyed in reverse, so the controller goes first,
   // then the map whose registers its drivers point to, then the fake that the map accesses.
   std::unique_ptr<OccurrenceBlockFake> fake;
   std::unique_ptr<tMap> map;
   std::unique_ptr<tavik_shared::OccurrenceErrorController> controller;
};

// The block of an input map: input n carries the map's ID of input n; the error manager is
// the one over configReg.
template <class tManager, class tConfigReg>
std::unique_ptr<Block> makeBlock(const tavik_shared::ErrorMuxInputMapInterface& inputs,
                                 const tavik_shared::ErrorMap& errors, tConfigReg tMap::*configReg)
{
   auto block = std::make_unique<Block>();
   tStatus status;
   std::vector<uint16_t> ids;
   for (uint64_t input = 0; input < inputs.getNumberOfInputs(); ++input)
   {
      // The position in ids is the input number, so the fake answers a selected input with the
      // same ID that the controller's map gives for it.
      ids.push_back(inputs.inputToError(static_cast<uint8_t>(input), status));
   }
   block->fake = std::make_unique<OccurrenceBlockFake>(ids);
   block->map = std::make_unique<tMap>(block->fake.get(), 0u, 0u, 0xFFFFFFFFu);
   tMap& map = *block->map;
   qvhtl::SharedPtr<tavik_shared::ErrorManagerInterface> manager(
       new (status, false) tManager(&(map.*configReg), &map.OccurrenceRegType), status);
   qvhtl::SharedPtr<tavik_shared::OccurrenceMuxInterface> mux(
       new (status, false) tMux(&map.OccurrenceMuxConfigRegType, &map.OccurrenceMuxStatusRegType,
                                static_cast<uint8_t>(inputs.getNumberOfInputs())),
       status);
   // The controller is given the addresses of the caller's two maps, so they have to live as long
   // as the block; here both are fixture members.
   block->controller =
       std::make_unique<tavik_shared::OccurrenceErrorController>(manager, mux, &inputs, &errors);
   // A fatal ASSERT cannot be used in a function that returns a value, so a failed set-up is
   // recorded here and the block is still returned.
   EXPECT_EQ(status.getCode(), 0);
   return block;
}

class OccurrenceControllerTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      board = makeBlock<tBoardManager>(nisoInputs, errorMap, &tMap::BoardConfigReg);
      channel = makeBlock<tChannelManager>(channelInputs, errorMap, &tMap::ChannelConfigReg);
   }

   void TearDown() override
   {
      board.reset();
      channel.reset();
      qvtest::KernelHeapTest::TearDown();
   }

   // Turns an ID back into an input number, which is what inject takes. The lookup's status is
   // dropped, so the ID has to be one that the board map carries.
   uint8_t nisoInput(uint16_t id) const
   {
      tStatus status;
      return nisoInputs.errorToInput(id, status);
   }

   const qv5917_driver_codegen::ErrorMap errorMap;
   const qv5917_driver::NisoBoardErrorMuxInputMap nisoInputs;
   const qv5917_driver::IsoChannelErrorMuxInputMap channelInputs;
   std::unique_ptr<Block> board;
   std::unique_ptr<Block> channel;
};

TEST_F(OccurrenceControllerTest, DisableErrorsDisablesOnlyTheInputsOfItsOwnBlock)
{
   tStatus status;
   qvhtl::Vector<uint64_t> errors;
   // The board map carries 663 at input 20 but not 770, so the log must hold a single write:
   // 0x20140000 is the disable bit 0x20000000 plus input 20 (0x14) shifted left by 16.
   errors.append(663, status);
   errors.append(770, status);
   board->controller->disableErrors(errors, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(board->fake->log, (std::vector<Access>{W(32, kMuxOffset, 0x20140000u)}));  // input 20
   EXPECT_FALSE(board->fake->inputs[20].enabled);

   // The channel mask in the higher bits is not looked at.
   qvhtl::Vector<uint64_t> channelErrors;
   // The entry is 0x10302, whose low 16 bits, 0x302, are the ID 770. It sits at input 3 of the
   // channel block, which gives 0x20030000.
   channelErrors.append(770u | (1ull << 16), status);
   channel->controller->disableErrors(channelErrors, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(channel->fake->log, (std::vector<Access>{W(32, kMuxOffset, 0x20030000u)}));

   // A disabled input no longer latches.
   board->fake->inject(20);
   qvhtl::Vector<uint16_t> latched;
   board->controller->getLatchedErrors(latched, status);
   EXPECT_TRUE(latched.empty());
}

TEST_F(OccurrenceControllerTest, TheFirstLatchedErrorBecomesItsPublicCode)
{
   struct Case
   {
      const char* what;
      uint16_t id;      // injected through its input, when in the map
      uint32_t forced;  // or forced into the occurrence register
      int64_t code;
   } cases[] = {
       {"public code of its own", 662, 0, -1074118448},
       {"shared public code", 683, 0, -1074116970},
       {"in the block, without a public code", 16, 0, kHardwareError},
       {"not in any table", 0, 700, kHardwareError},
       {"nothing latched", 0, 0, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      // A latched error stays until it is cleared, so each case gets a new block; otherwise the
      // first error of an earlier case would still be the one reported.
      board = makeBlock<tBoardManager>(nisoInputs, errorMap, &tMap::BoardConfigReg);
      tStatus status;
      board->controller->enableErrorManager(status);
      ASSERT_EQ(status.getCode(), 0);
      if (c.id != 0)
      {
         board->fake->inject(nisoInput(c.id));
      }
      board->fake->forcedOccurrence = c.forced;
      board->controller->checkErrorState(status);
      EXPECT_EQ(status.getCode(), c.code);
   }

   // An error already in the record stays first.
   tStatus earlier;
   earlier.setCode(-7, "qv5917_driver", "test", 1);
   // With a clean status this would give the code of 662, -1074118448. The kept -7 and the empty
   // log show that the register is not even read.
   board->fake->forcedOccurrence = 662;
   board->fake->log.clear();
   board->controller->checkErrorState(earlier);
   EXPECT_EQ(earlier.getCode(), -7);
   EXPECT_TRUE(board->fake->log.empty());
}

TEST_F(OccurrenceControllerTest, ErrorsLatchUntilClearedAndTheNextErrorIsTheNewFirstOne)
{
   tStatus status;
   board->controller->enableErrorManager(status);
   // The order of injection decides the first error, 690, while the list below follows input
   // numbers and so begins with 641.
   board->fake->inject(nisoInput(690));
   board->fake->inject(nisoInput(641));
   EXPECT_EQ(board->controller->readErrorStatus(status), 690);

   qvhtl::Vector<uint16_t> latched;
   board->controller->getLatchedErrors(latched, status);
   ASSERT_EQ(latched.size(), 2u);
   EXPECT_EQ(latched[0], 641);  // input 1
   EXPECT_EQ(latched[1], 690);  // input 47

   board->fake->log.clear();
   board->controller->clearErrors(status);
   // Clearing takes three writes in this order: the mux drops the latches (0x400), then the
   // manager is disabled (0x10) and enabled again (0x1). The occurrence register is not read in
   // between, whereas enableErrorManager reads it before its write.
   EXPECT_EQ(board->fake->log,
             (std::vector<Access>{W(32, kMuxOffset, 0x400u), W(32, kBoardConfigOffset, 0x10u),
                                  W(32, kBoardConfigOffset, 0x1u)}));
   EXPECT_EQ(board->controller->readErrorStatus(status), 0);
   qvhtl::Vector<uint16_t> none;
   board->controller->getLatchedErrors(none, status);
   EXPECT_TRUE(none.empty());

   board->fake->inject(nisoInput(641));
   EXPECT_EQ(board->controller->readErrorStatus(status), 641);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(OccurrenceControllerTest, AnErrorThatNeverClearsTimesOutAfterTwoSecondsAndStillEnables)
{
   qvsim::VirtualClockScope clock;
   tStatus status;
   board->controller->enableErrorManager(status);
   board->fake->inject(nisoInput(698), true);  // input 58, for good
   board->fake->log.clear();
   const uint64_t start = qvsim::virtualTime();

   board->controller->enableErrorManager(status);
   EXPECT_EQ(status.getCode(), kNotIdle);
   const uint64_t elapsedUs = (qvsim::virtualTime() - start) / 1000;
   EXPECT_GE(elapsedUs, 2000000u);
   EXPECT_LT(elapsedUs, 2010000u);
   // Reads 100 us apart at first, doubling to 2 ms: about a thousand reads in 2 s.
   const size_t reads = board->fake->accessesAt(kOccurrenceOffset, 'R').size();
   // Waits of 100, 200, 400, 800 and 1600 us use up 3.1 ms; the remaining 1996.9 ms hold about 998
   // waits of 2 ms, which puts the count a little above a thousand.
   EXPECT_GT(reads, 990u);
   EXPECT_LT(reads, 1010u);
   EXPECT_EQ(board->fake->accessesAt(kBoardConfigOffset, 'W'),
             (std::vector<Access>{W(32, kBoardConfigOffset, 0x1u)}));

   // A manager that is idle at once is enabled after a single read.
   channel->fake->log.clear();
   tStatus idle;
   channel->controller->enableErrorManager(idle);
   EXPECT_EQ(idle.getCode(), 0);
   EXPECT_EQ(channel->fake->log,
             (std::vector<Access>{R(32, kOccurrenceOffset, 0), W(32, kChannelConfigOffset, 0x1u)}));
}

TEST_F(OccurrenceControllerTest, AFailingReadStaysTheReportedCodeAndTheManagerIsStillEnabled)
{
   // Reads at this offset now fail with this code. It must survive to the end, not give way to
   // kNotIdle, and the enable write must follow all the same.
   board->fake->failRead[kOccurrenceOffset] = -1074116992;
   tStatus status;
   board->controller->enableErrorManager(status);
   EXPECT_EQ(status.getCode(), -1074116992);
   EXPECT_EQ(board->fake->accessesAt(kBoardConfigOffset, 'W'),
             (std::vector<Access>{W(32, kBoardConfigOffset, 0x1u)}));
}

TEST_F(OccurrenceControllerTest, AnIncomingErrorTouchesNothing)
{
   // A latched input gives the calls something to find, so the 0 and the empty log come from the
   // failed status and not from an idle block.
   board->fake->inject(0);
   tStatus status;
   status.setCode(-1, "qv5917_driver", "test", 1);
   qvhtl::Vector<uint64_t> errors;
   qvhtl::Vector<uint16_t> ids;
   board->controller->disableErrors(errors, status);
   board->controller->enableErrorManager(status);
   board->controller->checkErrorState(status);
   EXPECT_EQ(board->controller->readErrorStatus(status), 0);
   board->controller->getLatchedErrors(ids, status);
   board->controller->clearErrors(status);
   EXPECT_EQ(status.getCode(), -1);
   EXPECT_TRUE(board->fake->log.empty());
}

}  // namespace
}  // namespace hwerrors_test
