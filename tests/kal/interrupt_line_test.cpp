// The interrupt pin of a simulated PCI function: a level-triggered line while the function
// has no MSI (the routine runs as long as the level is high, and a routine that answers 0 is
// left alone until the level drops), one message per rise of the level once MSI is on, and a
// pin that outlives its function.
#include <qvoxm/pci.h>
#include <qvsim/pci.h>

#include <atomic>
#include <memory>

#include "board_pci.h"
#include "kal_fixture.h"

namespace
{

// A routine that counts its calls, answers `answer`, and drops the level on its
// `dropOnCall`-th call (0: never), as a handler that masks its device does.
struct Handler
{
   qvsim::PciFunction* function = nullptr;
   std::atomic<int> calls{0};
   uint8_t answer = 1;
   int dropOnCall = 0;

   static uint8_t run(void* context)
   {
      auto* h = static_cast<Handler*>(context);
      const int call = ++h->calls;
      if (call == h->dropOnCall)
      {
         h->function->setInterruptLine(false);
      }
      return h->answer;
   }
};

class InterruptLineTest : public KalTest
{
protected:
   void TearDown() override
   {
      if (reserved_)
      {
         nQVOXM100_relinquishInterrupt(function.currentLine(), &record_);
      }
      KalTest::TearDown();
   }

   void reserve(Handler& handler, bool msi)
   {
      handler.function = &function;
      if (msi)
      {
         nQVOXM_tPCIDevice pciRecord{};
         pciRecord.handle = function.handle();
         ASSERT_EQ(nQVOXM230_pciRequestMSI(&pciRecord, 1), 0);
      }
      record_.routine = &Handler::run;
      record_.context = &handler;
      ASSERT_EQ(nQVOXM1400_reserveInterrupt(function.currentLine(), &record_, "qv", 1), 0);
      reserved_ = true;
   }

   qvsim::PciFunction function{qvtest::boardPciConfig()};
   nQVOXM_tInterruptRecord record_{};
   bool reserved_ = false;
};

TEST_F(InterruptLineTest, LineModeRunsTheRoutineWhileTheLevelIsHigh)
{
   Handler handler;
   handler.dropOnCall = 3;
   reserve(handler, false);
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 3) << "called until the routine dropped the level";
   EXPECT_FALSE(function.interruptLineAsserted());
   EXPECT_EQ(function.interruptsHandled(), 3u);
}

TEST_F(InterruptLineTest, LineModeLeavesARefusingRoutineAloneUntilTheLevelRisesAgain)
{
   Handler handler;
   handler.answer = 0;
   reserve(handler, false);
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   function.setInterruptLine(true);  // still high: no new edge
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 1);
   function.setInterruptLine(false);
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 2);
   EXPECT_EQ(function.interruptsUnhandled(), 2u);
   function.setInterruptLine(false);
}

TEST_F(InterruptLineTest, ALevelRaisedBeforeTheReservationIsServedOnceReserved)
{
   Handler handler;
   handler.dropOnCall = 1;
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   reserve(handler, false);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 1);
}

TEST_F(InterruptLineTest, MsiSendsOneMessagePerRiseOfTheLevel)
{
   Handler handler;
   reserve(handler, true);
   function.setInterruptLine(true);
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 1) << "a level that stays high sends no second message";
   function.setInterruptLine(false);
   function.setInterruptLine(true);
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(handler.calls, 2);
   function.setInterruptLine(false);
}

TEST_F(InterruptLineTest, ThePinOutlivesItsFunction)
{
   auto owned = std::make_unique<qvsim::PciFunction>(qvtest::boardPciConfig());
   std::shared_ptr<qvsim::InterruptPin> pin = owned->interruptPin();
   pin->set(true);
   EXPECT_TRUE(owned->interruptLineAsserted());
   owned.reset();
   pin->set(false);  // the function is gone: nothing happens
}

}  // namespace
