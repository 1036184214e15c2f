// Setup level 9 on the simulated board: the isolated objects register the isolated FPGA map,
// its isolated channel and two state banks and the isolated window, prove through the mailbox that the isolated
// design is loaded, and keep checking the mailbox and the signature. A failing level leaves
// none of its names and checks behind.

#include <string>

#include <board/board.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <pelmok/ARMDispatcher.h>

#include <qv5917_driver/QuelvarServices.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

using qvsim::board::Mailbox;
using qvsim::board::MailboxTransaction;

constexpr int64_t kMailboxFault = -1074116981;
constexpr int64_t kIsoSignatureMismatch = -1074116995;

const char* const kIsoMapNames =
    "QuelvarIsoFpgaRegMap\t"
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannel_QuelvarIsoChannelRegmap\t"
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannelDesiredState_QuelvarStateRegmap\t"
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannelActualState_QuelvarStateRegmap";

class IsoLevelTest : public HelperTest
{
protected:
   Mailbox& mailbox() { return sim_->board->nonIsolatedFpga().mailbox(); }

   // The names and checks that levels 1 to 8 leave.
   void belowLevelNine()
   {
      auto helper = makeHelper(8);
      mapsBelow = namesOf(*helper->service<pelmok::ARMDispatcher>());
      windowsBelow = namesOf(*helper->service<devicewindow::DeviceWindowDispatcher>());
      checkersBelow = helper->getHardwareStateCheckerComposite().size();
   }

   // Reads of the non-isolated mailbox status register, and the mailbox transactions.
   uint64_t mailboxStatusReads() const
   {
      uint64_t count = 0;
      for (const qvsim::board::BarAccess& a : sim_->board->log())
      {
         count += !a.write && a.offset == qvsim::board::region::kNonIsolatedFpga + Mailbox::kStatus;
      }
      return count;
   }

   void expectNothingOfLevelNine(qv5917_driver::QuelvarHelper& helper)
   {
      EXPECT_EQ(taskMask(helper), levelsUpTo(8));
      EXPECT_EQ(namesOf(*helper.service<pelmok::ARMDispatcher>()), mapsBelow);
      EXPECT_EQ(namesOf(*helper.service<devicewindow::DeviceWindowDispatcher>()), windowsBelow);
      EXPECT_EQ(helper.getHardwareStateCheckerComposite().size(), checkersBelow);
   }

   std::string mapsBelow;
   std::string windowsBelow;
   uint64_t checkersBelow = 0;
};

TEST_F(IsoLevelTest, LevelNineRegistersTheIsolatedSideAfterItsTwoChecks)
{
   belowLevelNine();
   mailbox().clearTransactions();
   sim_->board->clearLog();
   auto nine = makeHelper(9);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 9);
   EXPECT_EQ(tracker_.getStatus().getCode(), kSetupLevelReached);
   EXPECT_EQ(namesOf(*nine->service<pelmok::ARMDispatcher>()), mapsBelow + "\t" + kIsoMapNames);
   EXPECT_EQ(namesOf(*nine->service<devicewindow::DeviceWindowDispatcher>()), windowsBelow + "\tIsoFpgaWindow");
   // The hardware-error checker of the controller set, the mailbox check, the signature check.
   EXPECT_EQ(nine->getHardwareStateCheckerComposite().size(), checkersBelow + 3);
   // The mailbox status was read, then the first isolated transaction: the signature word
   // (the controller set's trigger overrides write afterwards).
   const std::vector<MailboxTransaction> t = mailbox().transactions();
   ASSERT_GE(t.size(), 1u);
   EXPECT_FALSE(t[0].write);
   EXPECT_EQ(t[0].address, 0x130);
   // The mailbox check's read and the polls of the signature transaction.
   EXPECT_GE(mailboxStatusReads(), 2u);

   // Teardown removes every name and check of the level.
   nine.reset();
   auto below = makeHelper(8);
   expectNothingOfLevelNine(*below);
}

TEST_F(IsoLevelTest, AMailboxFaultFailsLevelNineBeforeTheSignatureIsRead)
{
   belowLevelNine();
   mailbox().setFault(true);
   mailbox().clearTransactions();
   auto helper = makeHelper(15);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 8);
   EXPECT_EQ(tracker_.getStatus().getCode(), kMailboxFault);
   EXPECT_TRUE(mailbox().transactions().empty());
   expectNothingOfLevelNine(*helper);
}

TEST_F(IsoLevelTest, AWrongIsolatedDesignFailsLevelNine)
{
   belowLevelNine();
   mailbox().setIsolatedValue(0x130, 0x5917150Bu);
   auto helper = makeHelper(15);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 8);
   EXPECT_EQ(tracker_.getStatus().getCode(), kIsoSignatureMismatch);
   expectNothingOfLevelNine(*helper);
}

TEST_F(IsoLevelTest, EveryHardwareStateQueryChecksTheMailboxAndTheSignatureAgain)
{
   auto helper = makeHelper(15);
   ASSERT_EQ(tracker_.getStatus().getCode(), 0);
   tStatus fine;
   helper->getHardwareStateCheckerComposite().checkHardwareState(fine);
   EXPECT_EQ(fine.getCode(), 0);

   mailbox().setIsolatedValue(0x130, 0);
   tStatus changed;
   helper->getHardwareStateCheckerComposite().checkHardwareState(changed);
   EXPECT_EQ(changed.getCode(), kIsoSignatureMismatch);

   mailbox().setFault(true);
   mailbox().clearTransactions();
   tStatus fault;
   helper->getHardwareStateCheckerComposite().checkHardwareState(fault);
   EXPECT_EQ(fault.getCode(), kMailboxFault);
   EXPECT_TRUE(mailbox().transactions().empty());
}

}  // namespace
}  // namespace bringup
