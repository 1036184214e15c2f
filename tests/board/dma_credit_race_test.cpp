// The transmit credits of a stream beside a second thread of the same session, through the
// ioctl road: a stop, or a cleanup call, that lands while the application-FIFO clear or the
// start is about to run the credits. Either way the credits run only beside the session's
// stream: afterwards they are stopped with it, and the session holds no undo action of them
// that could later stop another session's stream on the channel.
#include <thread>

#include <call_beside.h>
#include <qvsim/sync.h>

#include "dma_fixture.h"

namespace board
{
namespace
{

class DmaCreditRaceTest : public DmaTest
{
protected:
   void SetUp() override
   {
      DmaTest::SetUp();
      board_->dma().setAutoRun(false);
   }
   void TearDown() override
   {
      qvsim::setBeforeMutexAcquireHook({});
      DmaTest::TearDown();
   }

   // The first kernel mutex that a cleanup call of the session goes for: its cleanup list's.
   nQVOXM_tMutex cleanupListLock(qvsim::SessionId s)
   {
      nQVOXM_tMutex first = nullptr;
      const std::thread::id me = std::this_thread::get_id();
      qvsim::setBeforeMutexAcquireHook(
          [&](nQVOXM_tMutex mutex)
          {
             if (std::this_thread::get_id() == me && first == nullptr)
             {
                first = mutex;
             }
          });
      EXPECT_EQ(call(s, "dravk_cleanup").status, 0);
      qvsim::setBeforeMutexAcquireHook({});
      return first;
   }

   // Session b streams a ring on channel 0 while session a closes: a's close leaves b's
   // credits running, and b's stream goes on moving bytes.
   void anotherSessionStreamsThroughTheClose(qvsim::SessionId a)
   {
      const qvsim::SessionId b = open();
      const uint64_t buffer = placeZeros(8192);
      ASSERT_EQ(addFrom(b, 0, kRing, buffer, 8192), 0);
      ASSERT_EQ(start(b, 0), 0);
      board_->dma().pump(4096);
      EXPECT_EQ(board_->dma().transferCount(0), 4096u);
      close(a);
      EXPECT_FALSE(creditsStopped(0)) << "a's close stopped b's credits";
      board_->dma().pump(4096);
      EXPECT_EQ(board_->dma().transferCount(0), 8192u) << "b's stream stalled";
      EXPECT_EQ(stop(b, 0), 0);
      EXPECT_TRUE(creditsStopped(0));
      EXPECT_EQ(clear(b, 0), 0);
      close(b);
   }
};

// One thread clears the application FIFO of the session's running stream on channel 0; when it
// goes for the channel again to start the credits (the clear's second half), another thread of
// the session stops the stream. The stop answers 0 and the credits stay stopped: the clear does
// not start them beside a stopped channel, and answers that the stream is no longer the
// session's. (They used to start, the clear answering 0, and the session kept their undo
// action: its close then stopped the credits of the next session's stream.)
TEST_F(DmaCreditRaceTest, AStopBetweenTheTwoHalvesOfAFifoClearLeavesTheCreditsStopped)
{
   ASSERT_EQ(addFrom(a_, 0, kRing, placeZeros(8192), 8192), 0);
   ASSERT_EQ(start(a_, 0), 0);
   board_->dma().pump(4096);
   ASSERT_FALSE(creditsStopped(0));

   // The clear's thread goes for the channel's lock first in its first half; the next time it
   // goes for that lock, after the FIFO reset, is its second half.
   const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
   nQVOXM_tMutex channelLock = nullptr;
   const qvtest::BesidePair pair = qvtest::runBeside(
       [&] { return clearFifo(a_, 0); },
       [&](nQVOXM_tMutex mutex)
       {
          if (channelLock == nullptr)
          {
             channelLock = mutex;
             return false;
          }
          return mutex == channelLock && board_->nonIsolatedFpga().fifo(0).resets() > resets;
       },
       [&] { return stop(a_, 0); });
   ASSERT_TRUE(pair.inside) << "the clear's second half never went for the channel";
   EXPECT_EQ(pair.beside, 0);
   EXPECT_EQ(pair.call, kNotHeld);
   EXPECT_TRUE(creditsStopped(0)) << "credits running beside a stopped channel";
   EXPECT_FALSE(board_->dma().transferring(0));
   ASSERT_EQ(clear(a_, 0), 0);
   anotherSessionStreamsThroughTheClose(a_);
}

// A cleanup call of the session on a second thread, at the moment the start or the FIFO clear
// has started the credits and goes to register their undo action. The cleanup runs wholly
// before or wholly after the credits' start and registration, so it stops the credits with the
// stream: afterwards the channel is idle with its credits stopped, and the session's close
// leaves the next session's stream alone. (The cleanup used to run in between: the credits
// went on running beside the stopped channel, their undo action registered after the cleanup.)
TEST_F(DmaCreditRaceTest, ACleanupCallWhileTheCreditsStartStopsThemWithTheStream)
{
   struct Case
   {
      const char* what;
      bool runningBefore;  // the stream runs before the call (the FIFO clear)
   };
   for (const Case& c : {Case{"the start", false}, Case{"the FIFO clear", true}})
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId a = open();
      const nQVOXM_tMutex listLock = cleanupListLock(a);
      ASSERT_NE(listLock, nullptr);
      ASSERT_EQ(addFrom(a, 0, kRing, placeZeros(8192), 8192), 0);
      if (c.runningBefore)
      {
         ASSERT_EQ(start(a, 0), 0);
         board_->dma().pump(4096);
      }

      // The call goes for the session's list with the credits stopped (a registration, or the
      // removal of the credits' undo action), then with the credits started: that is when
      // they are to be registered.
      bool sawStopped = false;
      const qvtest::BesidePair pair = qvtest::runBeside(
          [&] { return c.runningBefore ? clearFifo(a, 0) : start(a, 0); },
          [&](nQVOXM_tMutex mutex)
          {
             if (mutex != listLock)
             {
                return false;
             }
             if (creditsStopped(0))
             {
                sawStopped = true;
                return false;
             }
             return sawStopped;
          },
          [&] { return call(a, "dravk_cleanup").status; });
      EXPECT_EQ(pair.call, 0);
      EXPECT_EQ(pair.beside, 0);
      EXPECT_TRUE(creditsStopped(0)) << "credits running beside a stopped channel";
      EXPECT_FALSE(board_->dma().transferring(0));
      anotherSessionStreamsThroughTheClose(a);
   }
}

}  // namespace
}  // namespace board
