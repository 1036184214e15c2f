// How the board's interrupt block raises its interrupt on the stand-in's line and MSI: the
// status is set before the level rises, the routine that the rise wakes finds the board's lock
// free (the thread that raised it wakes the interrupt thread only once it let the lock go), and
// no cause is lost when two threads raise at once.
#include <qvoxm/pci.h>
#include <qvsim/pci.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "interrupts_fixture.h"

namespace interrupts_test
{
namespace
{

// A routine that does what a primary handler and its DPC do together: it reads the status and
// dequeues every cause word. It notes whether the board's lock was held when it began.
struct Drain
{
   Board* board = nullptr;
   std::atomic<int> runs{0};
   std::atomic<int> lockHeld{0};
   std::atomic<int> statusSeen{0};  // runs that read the status bit
   std::mutex mutex;
   std::map<uint32_t, int> words;  // cause word -> times dequeued

   static uint8_t run(void* context)
   {
      auto* d = static_cast<Drain*>(context);
      ++d->runs;
      if (d->board->lock().try_lock())
      {
         d->board->lock().unlock();
      }
      else
      {
         ++d->lockHeld;
      }
      if (d->board->read(irq::kStatus, 4) != 0)
      {
         ++d->statusSeen;
      }
      for (uint32_t word; (word = static_cast<uint32_t>(d->board->read(irq::kDequeue, 4))) != 0;)
      {
         std::lock_guard<std::mutex> guard(d->mutex);
         ++d->words[word & ~irq::kMoreWords];
      }
      return 1;  // claimed: a drained line has dropped
   }
};

class RaiseTest : public simboard_test::SimBoardTest
{
protected:
   void TearDown() override
   {
      if (reserved_)
      {
         nQVOXM100_relinquishInterrupt(function->currentLine(), &record_);
      }
      simboard_test::SimBoardTest::TearDown();
   }

   // The board with the drain reserved on its line (or its MSI) and the master enable on.
   void makeDrainedBoard(bool msi)
   {
      makeBoard({}, msi);
      drainOwned->board = board.get();
      record_.routine = &Drain::run;
      record_.context = drainOwned.get();
      ASSERT_EQ(nQVOXM1400_reserveInterrupt(function->currentLine(), &record_, "qv", 1), 0);
      reserved_ = true;
      board->write(irq::kMask, 4, 0x80000000u);
   }

   // Everything released and a fresh drain, for the next case of a loop.
   void next()
   {
      TearDown();
      qvtest::KernelHeapTest::SetUp();
      reserved_ = false;
      drainOwned = std::make_unique<Drain>();
   }

   std::unique_ptr<Drain> drainOwned = std::make_unique<Drain>();
   nQVOXM_tInterruptRecord record_{};
   bool reserved_ = false;
};

// A cause raised inside a register access (an event the access runs) that then keeps the
// board's lock for a while: the routine runs only once the access let the lock go, and finds
// the status bit set and the word queued.
TEST_F(RaiseTest, TheRoutineRunsOnceTheAccessThatRaisedLetsTheLockGo)
{
   for (bool msi : {false, true})
   {
      SCOPED_TRACE(msi ? "MSI" : "line");
      makeDrainedBoard(msi);
      Drain& drain = *drainOwned;
      // Once a message of its own ran, the interrupt thread is asleep: only a wake runs it.
      function->raiseInterruptAndWait();
      drain.runs = 0;
      bool servedInsideTheAccess = true;
      {
         std::lock_guard<qvsim::board::BoardLock> guard(board->lock());
         board->scheduler().after(0,
                                  [&]
                                  {
                                     board->interrupts().queueCause(irq::kDmaCause | 1);
                                     const auto until = std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(100);
                                     while (drain.runs == 0 &&
                                            std::chrono::steady_clock::now() < until)
                                     {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     }
                                     servedInsideTheAccess = drain.runs != 0;
                                  });
      }
      board->read(0, 4);  // runs the event
      ASSERT_TRUE(function->waitForInterruptsIdle());
      EXPECT_FALSE(servedInsideTheAccess);
      EXPECT_GE(drain.runs, 1);
      EXPECT_EQ(drain.lockHeld, 0) << "the routine waited for the lock of the access that raised";
      EXPECT_EQ(drain.statusSeen, 1);
      EXPECT_EQ(drain.words, (std::map<uint32_t, int>{{irq::kDmaCause | 1, 1}}));
      next();
   }
}

// Two threads raise causes of their own channel at once while the routine drains them: every
// word is dequeued exactly once, and the line or the messages leave nothing queued.
TEST_F(RaiseTest, TwoThreadsRaisingAtOnceLoseNoCause)
{
   constexpr int kRaises = 300;
   for (bool msi : {false, true})
   {
      SCOPED_TRACE(msi ? "MSI" : "line");
      makeDrainedBoard(msi);
      Drain& drain = *drainOwned;
      std::vector<std::thread> raisers;
      for (uint32_t channel : {0u, 2u})
      {
         raisers.emplace_back(
             [&, channel]
             {
                for (int i = 0; i < kRaises; ++i)
                {
                   board->interrupts().queueCause(irq::kDmaCause | channel);
                }
             });
      }
      for (std::thread& t : raisers)
      {
         t.join();
      }
      ASSERT_TRUE(function->waitForInterruptsIdle());
      EXPECT_EQ(drain.words, (std::map<uint32_t, int>{{irq::kDmaCause | 0, kRaises},
                                                      {irq::kDmaCause | 2, kRaises}}));
      EXPECT_TRUE(board->interrupts().queuedWords().empty());
      EXPECT_FALSE(function->interruptLineAsserted());
      next();
   }
}

}  // namespace
}  // namespace interrupts_test
