// The sequence-engine controller on a board at level 15, over the level-9 isolated maps and
// the subroutine dispatcher: the words a start and a reset write, their waits on the command
// FIFO and the sequencer (the stop program runs on the board's sequencer), and the refusals
// that write nothing.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include <board/sequencer.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qvsim/clock.h>

#include <qv5917_driver/controllers/isolated/SequenceEngineController.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/statusCodes.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using nQVBRALS100::tStatus;
using qv5917_driver::SequenceEngineController;
using Traffic = std::vector<std::pair<uint16_t, uint32_t>>;

constexpr uint16_t kChannelConfig = 0x1200;
constexpr uint16_t kSequencerControl = 0x1010;
constexpr uint16_t kSequencerStatus = 0x1011;
constexpr uint16_t kFullness = 0x1013;
constexpr uint32_t kStartPulse = 1u << 25;

// A hardware-state checker that counts its runs and may report an error.
class CountingChecker : public dravk::HardwareStateCheckerInterface
{
public:
   void checkHardwareState(tStatus& status) override
   {
      ++calls;
      if (code != 0 && status.isNotFatal())
      {
         status.setCode(code, "qv5917_driver", "CountingChecker", 1);
      }
   }
   int calls = 0;
   int64_t code = 0;
};

class SequenceEngineTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      auto* iso = device_->getHelper()->service<qv5917_driver::IsolatedObjects>();
      ASSERT_NE(iso, nullptr);
      mailbox().clearTransactions();
      tStatus status;
      controller.emplace(&iso->getRegMaps().getIsoFpgaRegMap(), &checker,
                         &iso->getSubroutineDispatcher(),
                         &iso->getRegMaps().getMailboxAccessor().getMutex(), status);
      ASSERT_TRUE(status.isSuccess()) << status.getCode();
      constructionTraffic = traffic();
   }

   void TearDown() override
   {
      controller.reset();
      BoardTest::TearDown();
   }

   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }
   qvsim::board::IsolatedMeasure& measure() { return board_->nonIsolatedFpga().isolatedMeasure(); }

   // The mailbox's writes as (address, value), or its reads of one address.
   Traffic traffic()
   {
      Traffic out;
      for (const auto& t : mailbox().transactions())
      {
         if (t.write)
         {
            out.emplace_back(t.address, t.value);
         }
         else
         {
            reads.push_back(t.address);
         }
      }
      mailbox().clearTransactions();
      return out;
   }
   size_t readsOf(uint16_t address) const
   {
      size_t n = 0;
      for (uint16_t a : reads)
      {
         n += a == address ? 1 : 0;
      }
      return n;
   }
   bool wrote(const Traffic& writes, uint16_t address) const
   {
      for (const auto& w : writes)
      {
         if (w.first == address)
         {
            return true;
         }
      }
      return false;
   }

   CountingChecker checker;
   std::optional<SequenceEngineController> controller;
   qv5917_driver::SessionStartUndo undo;
   Traffic constructionTraffic;
   std::vector<uint16_t> reads;
};

TEST_F(SequenceEngineTest, ConstructionPulsesBit24)
{
   EXPECT_EQ(constructionTraffic, (Traffic{{kChannelConfig, 1u << 24}}));
}

// The start's threshold: 0 reads no fullness; a threshold the FIFO already holds reads it once
// and starts without sleeping; above 0x400 nothing is written.
TEST_F(SequenceEngineTest, AStartWaitsForItsThresholdOrStartsAtOnce)
{
   struct Case
   {
      const char* what;
      uint32_t fullness;
      uint32_t threshold;
      int64_t expected;
      size_t fullnessReads;
      bool starts;
   };
   const Case cases[] = {
       {"threshold 0", 0, 0, 0, 0, true},
       {"threshold 0x400 held", 0x400, 0x400, 0, 1, true},
       {"threshold 0x401", 0x401, 0x401, qv5917_driver::kStatusStartThresholdTooLarge, 0, false},
       {"threshold never met", 5, 6, qv5917_driver::kStatusSequenceEngineTimeout, 0, false},
   };
   for (const Case& c : cases)
   {
      measure().setCommandFifoFullness(c.fullness);
      reads.clear();
      traffic();
      qvsim::clearSleepLog();
      const uint64_t before = qvsim::virtualTime();
      tStatus status;
      controller->startSequenceEngine(c.threshold, undo, status);
      EXPECT_EQ(status.getCode(), c.expected) << c.what;
      const Traffic writes = traffic();
      if (c.starts)
      {
         EXPECT_EQ(writes, (Traffic{{kChannelConfig, kStartPulse}, {kSequencerControl, 1}}))
             << c.what;
         EXPECT_EQ(readsOf(kFullness), c.fullnessReads) << c.what;
         EXPECT_TRUE(qvsim::sleepLog().empty()) << c.what;
         EXPECT_TRUE(measure().sequencerRunning()) << c.what;
         measure().stopSequencer();
      }
      else
      {
         EXPECT_TRUE(writes.empty()) << c.what;
         EXPECT_FALSE(measure().sequencerRunning()) << c.what;
      }
      if (c.expected == qv5917_driver::kStatusSequenceEngineTimeout)
      {
         const uint64_t waited = qvsim::virtualTime() - before;
         EXPECT_GE(waited, 10u * 1000u * 1000u) << c.what;
         EXPECT_LT(waited, 11u * 1000u * 1000u) << c.what;
         EXPECT_EQ(checker.calls, 1) << c.what;
      }
   }
}

// A start while the engine runs is refused without a control write; a fault the checker finds
// is the answer in place of the refusal.
TEST_F(SequenceEngineTest, AStartWhileRunningIsRefusedWithoutAControlWrite)
{
   tStatus status;
   controller->startSequenceEngine(0, undo, status);
   ASSERT_TRUE(status.isSuccess());
   traffic();
   for (int64_t checkerCode : {int64_t{0}, int64_t{-1074116981}})
   {
      checker.code = checkerCode;
      tStatus refused;
      controller->startSequenceEngine(0, undo, refused);
      EXPECT_EQ(refused.getCode(),
                checkerCode != 0 ? checkerCode : qv5917_driver::kStatusSequenceEngineRunning);
      EXPECT_TRUE(traffic().empty());
   }
   EXPECT_EQ(checker.calls, 2);
}

// A reset runs the stop program on source 2 through the dispatcher; the board's sequencer runs
// it and the running bit falls. On an idle engine the reset reads the sequencer status once.
TEST_F(SequenceEngineTest, AResetRunsTheStopProgramAndWaitsForTheSequencer)
{
   tStatus status;
   controller->startSequenceEngine(0, undo, status);
   ASSERT_TRUE(controller->isSequenceEngineRunning(status));
   const uint64_t stops = board_->sequencer().eventCount(qvsim::board::seq::kStopEvent);
   traffic();
   controller->resetSequenceEngine(status);
   EXPECT_TRUE(status.isSuccess()) << status.getCode();
   EXPECT_EQ(board_->sequencer().eventCount(qvsim::board::seq::kStopEvent), stops + 1);
   EXPECT_FALSE(controller->isSequenceEngineRunning(status));
   const Traffic writes = traffic();
   EXPECT_FALSE(wrote(writes, kChannelConfig));
   EXPECT_FALSE(wrote(writes, kSequencerControl));

   // The undo of the start that began the run resets the engine again.
   reads.clear();
   undo.cleanup(status);
   EXPECT_TRUE(status.isSuccess()) << status.getCode();
   traffic();
   EXPECT_EQ(readsOf(kSequencerStatus), 1u);
   EXPECT_EQ(board_->sequencer().eventCount(qvsim::board::seq::kStopEvent), stops + 2);
}

TEST_F(SequenceEngineTest, AnIncomingErrorReadsNothing)
{
   tStatus failed;
   failed.setCode(-1, "test", "test", 1);
   EXPECT_FALSE(controller->isSequenceEngineRunning(failed));
   controller->startSequenceEngine(0, undo, failed);
   controller->resetSequenceEngine(failed);
   EXPECT_TRUE(mailbox().transactions().empty());
}

}  // namespace
}  // namespace board
