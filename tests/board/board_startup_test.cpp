// Setup level 14 through resets on a board at level 15: the errors to disable reach the
// non-isolated board's block, then the isolated board's and the named channels' blocks, entry by
// entry in user-memory order; bad lists are refused before anything is disabled; sources 0 and 1
// are bound, the start-up program runs on source 3 and the shut-down program at every teardown;
// the ignore flag forgives a start-up that hangs.
#include <algorithm>
#include <vector>

#include <board/board.h>
#include <board/sequencer.h>
#include <qv5917_driver_codegen/IsoBoardErrorMuxInputMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <qvsim/usermem.h>

#include <qv5917_driver/CustomResetParameters.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using qvsim::board::MailboxTransaction;

constexpr uint32_t kStartupProgram = 0x0FAD602E;
constexpr uint32_t kShutdownProgram = 0xBED5BF2B;
constexpr int32_t kStartupTimeout = -1074116976;
constexpr uint64_t kChannel0 = 1ull << 16;
constexpr uint64_t kDisableAction = 2;

template <class Map>
uint32_t inputOf(uint16_t id)
{
   nQVBRALS100::tStatus status;
   const Map map;
   return map.errorToInput(id, status);
}

class BoardStartupTest : public BoardTest
{
protected:
   qvsim::board::Sequencer& sequencer() { return board_->sequencer(); }
   qvsim::board::NonIsolatedFpga& niso() { return board_->nonIsolatedFpga(); }

   // Every mux disable since the logs were cleared, in order: {block, input}, block 0 the
   // non-isolated board (its mux at BAR offset 0x260), 1 the isolated board (word 0x40), 2 the
   // isolated channel (word 0x118D).
   std::vector<std::pair<int, uint32_t>> disables()
   {
      std::vector<std::pair<int, uint32_t>> out;
      for (const qvsim::board::BarAccess& a : board_->log())
      {
         if (a.write && a.offset == qvsim::board::region::kNonIsolatedFpga + 0x260 &&
             (a.value >> 28) == kDisableAction)
         {
            out.emplace_back(0, static_cast<uint32_t>((a.value >> 16) & 0xFF));
         }
      }
      for (const MailboxTransaction& t : niso().mailbox().transactions())
      {
         if (t.write && (t.address == 0x40 || t.address == 0x118D) &&
             (t.value >> 28) == kDisableAction)
         {
            out.emplace_back(t.address == 0x40 ? 1 : 2, (t.value >> 16) & 0xFF);
         }
      }
      return out;
   }
   void clearLogs()
   {
      board_->clearLog();
      niso().mailbox().clearTransactions();
   }
   qv5917_driver::CustomResetParameters withErrors(const std::vector<uint64_t>& errors)
   {
      qv5917_driver::CustomResetParameters p{};
      p.errorsToDisable = place(errors.data(), errors.size() * 8);
      p.errorsToDisableCount = errors.size();
      return p;
   }
};

TEST_F(BoardStartupTest, StartupBindsTwoSourcesRunsItsProgramAndTeardownRunsTheShutdown)
{
   EXPECT_EQ(sequencer().binding(0).address, 0x1B2u);
   EXPECT_EQ(sequencer().binding(1).address, 0x1B7u);
   EXPECT_EQ(sequencer().eventCount(kStartupProgram), 1u);
   EXPECT_EQ(sequencer().eventCount(kShutdownProgram), 0u);
   clearLogs();
   ASSERT_EQ(reset(open(), 15), 0);
   EXPECT_EQ(sequencer().eventCount(kShutdownProgram), 1u);
   EXPECT_EQ(sequencer().eventCount(kStartupProgram), 2u);
   EXPECT_TRUE(disables().empty()) << "no list: nothing disabled";
}

TEST_F(BoardStartupTest, TheErrorsToDisableAreAppliedInOrderToEveryBlockThatHoldsThem)
{
   // 775 on channel 0, 662 on the non-isolated board, 520 on the isolated board, 770 (no
   // channel named: the channel is not asked).
   const auto p = withErrors({775 | kChannel0, 662, 520, 770});
   clearLogs();
   ASSERT_EQ(reset(open(), 15, &p), 0);
   const std::vector<std::pair<int, uint32_t>> expected = {
       {0, inputOf<qv5917_driver::NisoBoardErrorMuxInputMap>(662)},
       {2, inputOf<qv5917_driver::IsoChannelErrorMuxInputMap>(775)},
       {1, inputOf<qv5917_driver::IsoBoardErrorMuxInputMap>(520)}};
   EXPECT_EQ(disables(), expected);
   // The disabled inputs no longer latch; the others still do.
   niso().isoChannelOccurrences().injectError(expected[1].second, 775);
   EXPECT_FALSE(niso().isoChannelOccurrences().inputLatched(expected[1].second));
   const uint32_t input770 = inputOf<qv5917_driver::IsoChannelErrorMuxInputMap>(770);
   niso().isoChannelOccurrences().injectError(input770, 770);
   EXPECT_TRUE(niso().isoChannelOccurrences().inputLatched(input770));
}

TEST_F(BoardStartupTest, ABadListIsRefusedBeforeAnythingIsDisabled)
{
   struct Case
   {
      const char* what;
      qv5917_driver::CustomResetParameters parameters;
      int32_t expected;
      uint32_t level;
   };
   qv5917_driver::CustomResetParameters nullList{};
   nullList.errorsToDisableCount = 1;
   std::vector<uint64_t> many(4097, 662);
   const Case cases[] = {
       // Refused by the board device before any task is built.
       {"a count with a null address", nullList, kInvalidParameter, 0},
       {"more than 4096 entries", withErrors(many), kInvalidParameter, 13},
       {"a count whose byte size wraps", [&] {
           auto p = withErrors({662});
           p.errorsToDisableCount = 1ull << 61;
           return p;
        }(), kInvalidParameter, 13},
       {"a channel without a controller", withErrors({662, 775 | (kChannel0 << 1)}),
        kInvalidChannel, 13},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      clearLogs();
      EXPECT_EQ(reset(open(), 15, &c.parameters), c.expected);
      EXPECT_EQ(setupLevel(open()), c.level);
      EXPECT_TRUE(disables().empty());
   }
   ASSERT_EQ(reset(open(), 15), 0);
}

TEST_F(BoardStartupTest, TheIgnoreFlagForgivesAStartupThatHangs)
{
   sequencer().setHangs(true);
   const uint64_t shutdowns = sequencer().programsStarted();
   EXPECT_EQ(reset(open(), 15), kStartupTimeout);
   EXPECT_EQ(setupLevel(open()), 13u);
   // The failed level ran its teardown at once: a shut-down program was started too.
   EXPECT_GE(sequencer().programsStarted(), shutdowns + 3);
   qv5917_driver::CustomResetParameters ignore{};
   ignore.ignoreBoardStartupFailure = 1;
   EXPECT_EQ(reset(open(), 15, &ignore), 0);
   EXPECT_EQ(setupLevel(open()), 15u);
   sequencer().setHangs(false);
   EXPECT_EQ(reset(open(), 15), 0);
}

}  // namespace
}  // namespace board
