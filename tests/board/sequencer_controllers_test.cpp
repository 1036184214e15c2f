// The sequence engine's controllers of the level-9 task on a board at level 15: the local RAM
// controller's bounds and word order, the interrupt generator's writes, the registrar's lookups
// and the dispatcher's wait, each against the board's mailbox traffic.

#include <algorithm>
#include <vector>

#include <board/sequencer.h>

#include <brenicTools/SubroutineRegistrar.h>
#include <qvhtl/Vector.h>

#include <qv5917_driver/QuelvarServices.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using nQVBRALS100::tStatus;
using qvsim::board::MailboxTransaction;
using Traffic = std::vector<std::pair<uint16_t, uint32_t>>;

class SequencerControllersTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      iso_ = device_->getHelper()->service<qv5917_driver::IsolatedObjects>();
      ASSERT_NE(iso_, nullptr);
      mailbox().clearTransactions();
   }

   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }
   // The mailbox's accesses since the log was cleared: writes as (address, value), reads as
   // (address, 0xFFFFFFFF) when reads are asked for.
   Traffic traffic(bool withReads = false)
   {
      Traffic out;
      for (const MailboxTransaction& t : mailbox().transactions())
      {
         if (t.write || withReads)
         {
            out.emplace_back(t.address, t.write ? t.value : 0xFFFFFFFFu);
         }
      }
      mailbox().clearTransactions();
      return out;
   }

   qv5917_driver::IsolatedObjects* iso_ = nullptr;
};

TEST_F(SequencerControllersTest, LocalRAMWritesAndReadsWithinItsEnd)
{
   auto& ram = iso_->getLocalRAMController();
   struct Case
   {
      const char* what;
      std::vector<uint64_t> words;
      uint16_t start;
      int64_t expected;
      Traffic traffic;
   };
   const Case cases[] = {
       {"one word at the last address", {0x1122334455667788}, 0x3FFF, 0,
        {{0x605, 0x11223344}, {0x606, 0x55667788}, {0x603, 0x3FFF}}},
       {"two words at the last address", {1, 2}, 0x3FFF, -52005, {}},
       {"two words ending at the end", {0x100000002, 3}, 0x3FFE, 0,
        {{0x605, 1}, {0x606, 2}, {0x603, 0x3FFE}, {0x605, 0}, {0x606, 3}, {0x603, 0x3FFF}}},
       {"nothing", {}, 0x3FFF, 0, {}},
   };
   for (const Case& c : cases)
   {
      tStatus status;
      qvhtl::Vector<uint64_t> words;
      words.assign(c.words.data(), c.words.data() + c.words.size(), status);
      ram.write(words, c.start, status);
      EXPECT_EQ(status.getCode(), c.expected) << c.what;
      EXPECT_EQ(traffic(true), c.traffic) << c.what;
   }
   EXPECT_EQ(board_->sequencer().ramWord(0x3FFE), 0x100000002u);

   // A read: the address, then the high and the low half; an empty read touches nothing.
   tStatus status;
   qvhtl::Vector<uint64_t> back(2, status);
   ram.read(back, 0x3FFE, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(back[0], 0x100000002u);
   EXPECT_EQ(back[1], 3u);
   EXPECT_EQ(traffic(true), (Traffic{{0x604, 0x3FFE}, {0x605, 0xFFFFFFFF}, {0x606, 0xFFFFFFFF},
                                     {0x604, 0x3FFF}, {0x605, 0xFFFFFFFF}, {0x606, 0xFFFFFFFF}}));
   qvhtl::Vector<uint64_t> none;
   ram.read(none, 0x3FFF, status);
   EXPECT_TRUE(traffic(true).empty());
}

// Configuring writes the address, the source and its level, then the pulse, every time; forcing
// writes the source number; pending follows the source's status bit.
TEST_F(SequencerControllersTest, InterruptGeneratorWrites)
{
   auto& interrupts = iso_->getInterruptGeneratorController();
   struct Case
   {
      uint32_t source;
      uint32_t address;
      uint32_t config;
   };
   const Case cases[] = {{0, 0x1B2, 0x70}, {1, 0x1B7, 0x61}, {1, 0x1B7, 0x61},
                         {2, 0xE6, 0x42},  {3, 0x14F, 0x13}, {5, 0x10, 0x15}};
   for (const Case& c : cases)
   {
      tStatus status;
      interrupts.configureInterruptSource(c.source, c.address, status);
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(traffic(), (Traffic{{0x633, c.address}, {0x631, c.config}, {0x1020, 1}}))
          << c.source;
      EXPECT_TRUE(board_->sequencer().binding(c.source).bound);
   }
   tStatus status;
   board_->sequencer().setHangs(true);
   interrupts.forceInterrupt(3, status);
   EXPECT_EQ(traffic(), (Traffic{{0x1021, 3}}));
   EXPECT_TRUE(interrupts.isInterruptPending(3, status));
   EXPECT_FALSE(interrupts.isInterruptPending(1, status));
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(traffic(true), (Traffic{{0x1020, 0xFFFFFFFF}, {0x1020, 0xFFFFFFFF}}));
   tStatus failed;
   QV_SET_STATUS(failed, kCallerError);
   interrupts.forceInterrupt(3, failed);
   EXPECT_FALSE(interrupts.isInterruptPending(3, failed));
   EXPECT_TRUE(traffic(true).empty());
}

// The registrar of the default package; the dispatcher's wait on an idle source returns at once
// even with a time-out of 0, and a wait that times out answers exactly the code given.
TEST_F(SequencerControllersTest, RegistrarLookupsAndTheDispatchersWait)
{
   auto* list = device_->getHelper()->service<qv5917_driver::SubroutineListService>();
   auto* packageTask = static_cast<qv5917_driver::SubroutinePackageRegister*>(list);
   const brenictools::SubroutineRegistrarInterface& registrar =
       *packageTask->subroutineRegistrarPtr.get();
   tStatus status;
   EXPECT_EQ(registrar.getSubroutineAddress(0x3EF9F06F, status), 0x14Fu);
   EXPECT_EQ(registrar.getNumberOfSubroutines(status), 272u);
   qvhtl::Vector<uint32_t> ids(5, status);
   qvhtl::Vector<uint32_t> addresses(300, status);
   registrar.getSubroutines(ids, addresses, status);
   EXPECT_EQ(ids.size(), 272u);
   EXPECT_EQ(addresses.size(), 272u);
   EXPECT_EQ(addresses[271], 0x18D9u);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(registrar.getSubroutineAddress(0x12345678, status), 0u);
   EXPECT_EQ(status.getCode(), -1074117879);
   // A fatal status on entry: nothing, and the status kept.
   EXPECT_EQ(registrar.getSubroutineAddress(0x3EF9F06F, status), 0u);
   EXPECT_EQ(registrar.getNumberOfSubroutines(status), 0u);
   EXPECT_EQ(status.getCode(), -1074117879);

   auto& dispatcher = iso_->getSubroutineDispatcher();
   tStatus idle;
   dispatcher.waitForSubroutine(4, 0, -1074116979, idle);
   EXPECT_TRUE(idle.isSuccess());
   EXPECT_EQ(traffic(true).size(), 1u);
   board_->sequencer().setHangs(true);
   tStatus run;
   dispatcher.runSubroutine(4, 0x486DE645, run);
   dispatcher.waitForSubroutine(4, 2000, -1074116979, run);
   EXPECT_EQ(run.getCode(), -1074116979);
}

}  // namespace
}  // namespace board
