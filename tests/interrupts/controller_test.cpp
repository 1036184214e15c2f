// The bridge interrupt controller on the simulated board: its mask programming, the drain of
// the dequeue register, its worker, and notifiers added and removed while interrupts arrive.
#include <qvsim/debug.h>

#include <thread>

#include "interrupts_fixture.h"

namespace interrupts_test
{
namespace
{

class ControllerTest : public InterruptRoadTest
{
};

TEST_F(ControllerTest, ConstructionReservesAndEnablesTheInterruptAndDestructionUndoesIt)
{
   for (bool msi : {false, true})
   {
      SCOPED_TRACE(msi ? "MSI" : "line");
      makeDriverSide(msi);
      EXPECT_TRUE(function->interruptReserved());
      EXPECT_EQ(qvsim::liveThreadNames(), std::vector<std::string>{"qv5917_driver"});
      EXPECT_EQ(maskWrites(), (std::vector<uint64_t>{0x54000500u, 0x94000500u, 0x80000000u}));
      board->clearLog();
      destroyDriverSide();
      EXPECT_FALSE(function->interruptReserved());
      EXPECT_TRUE(qvsim::liveThreadNames().empty()) << "the worker was joined";
      EXPECT_EQ(maskWrites(), std::vector<uint64_t>{0x40000000u});
      TearDown();
      qvtest::KernelHeapTest::SetUp();
   }
}

TEST_F(ControllerTest, TheDrainSkipsOtherCausesReportsUnknownChannelsAndRearms)
{
   makeDriverSide();
   // Master off: the words wait in the queue and no interrupt comes; the test drains as the
   // DPC does.
   bar0.write32(irq::kMask, 0x40000000u);
   board->interrupts().queueCause(0x5);  // no DMA cause
   board->interrupts().queueCause(irq::kDmaCause | 7);  // no notifier for channel 7
   board->clearLog();
   qvsim::debug::clearOutput();
   controller->handleSecondaryInterrupt();
   const std::string output = qvsim::debug::takeOutput();
   EXPECT_NE(output.find("\"Interrupt handled, but no work was done\": Interrupt handled, but no "
                         "work was done"),
             std::string::npos)
       << output;
   std::vector<BarAccess> expected = {
       {false, irq::kDequeue, 4, irq::kMoreWords | 0x5, {}},
       {false, irq::kDequeue, 4, irq::kDmaCause | 7, {}},
       {true, irq::kMask, 4, 0x80000000u, {}},
   };
   EXPECT_EQ(board->log(), expected);

   // No device behind the window: the drain stops at once and still re-arms.
   board->setRemoved(true);
   board->clearLog();
   controller->handleSecondaryInterrupt();
   board->setRemoved(false);
   expected = {{false, irq::kDequeue, 4, 0xFFFFFFFFu, {}}, {true, irq::kMask, 4, 0x80000000u, {}}};
   EXPECT_EQ(board->log(), expected);
}

TEST_F(ControllerTest, AStatusOfAllOnesIsNotTheBoards)
{
   makeDriverSide();
   board->setRemoved(true);
   EXPECT_FALSE(controller->handlePrimaryInterrupt());
   board->setRemoved(false);
}

// Notifiers added and removed on three channels while their interrupts keep arriving, then the
// controller destroyed with interrupts still arriving: every wait ends with its bytes, and
// nothing is used after it was freed (checked under the sanitizers).
TEST_F(ControllerTest, NotifiersComeAndGoUnderLoad)
{
   for (bool msi : {false, true})
   {
      SCOPED_TRACE(msi ? "MSI" : "line");
      makeDriverSide(msi);
      std::vector<std::unique_ptr<FakeProgress>> progress;
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         progress.push_back(std::make_unique<FakeProgress>(*board, channel));
      }
      std::atomic<bool> stop{false};
      std::thread pump(
          [&]
          {
             while (!stop)
             {
                for (auto& p : progress)
                {
                   p->advance(16);
                   p->raise();  // stray interrupts as well
                }
                std::this_thread::sleep_for(std::chrono::microseconds(20));
             }
          });
      std::vector<std::thread> callers;
      std::atomic<int> failures{0};
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         callers.emplace_back(
             [&, channel]
             {
                for (int i = 0; i < 100; ++i)
                {
                   tStatus status;
                   bool timedOut = false;
                   FakeProgress& p = *progress[channel];
                   waiters->waitUntilBytesTransferred(p, channel, p.count(), 64, 0xFFFFFFFFu,
                                                      timedOut, status);
                   failures += status.isSuccess() && !timedOut ? 0 : 1;
                }
             });
      }
      for (std::thread& t : callers)
      {
         t.join();
      }
      EXPECT_EQ(failures, 0);
      // Teardown while the interrupts keep coming.
      destroyDriverSide();
      stop = true;
      pump.join();
      TearDown();
      qvtest::KernelHeapTest::SetUp();
   }
}

}  // namespace
}  // namespace interrupts_test
