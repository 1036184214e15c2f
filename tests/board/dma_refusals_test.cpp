// What the DMA calls refuse: bad channels, sizes, kinds, directions and repeat counts, user
// memory that cannot be pinned, and requests whose order would corrupt a running stream or
// reach another session's stream. One table; each case runs in a session of its own, and the
// refused call must leave nothing behind (nothing pinned, no stream started or stopped).
#include <functional>

#include <dravk_Utilities/statusCodes.h>

#include "dma_fixture.h"
#include "protocol_check.h"

namespace board
{
namespace
{

class DmaRefusalTest : public DmaTest
{
public:
   uint64_t buffer(uint64_t size = 16384) { return placeZeros(size); }
   // A started ring on channel 0 of session s.
   void running(qvsim::SessionId s)
   {
      ASSERT_EQ(addFrom(s, 0, kRing, buffer(), 16384), 0);
      ASSERT_EQ(start(s, 0), 0);
   }
   // Pinned user pages (mapped from the device, or to the device on channel 1).
   static size_t userSegments()
   {
      size_t n = 0;
      for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
      {
         n += segment.fromDevice ? 1 : 0;
      }
      return n;
   }
};

struct RefusalCase
{
   const char* what;
   std::function<int32_t(DmaRefusalTest&, qvsim::SessionId)> call;
   int32_t expected;
   bool streamStillRuns = false;  // the case started a stream that the refusal must not stop
};

TEST_F(DmaRefusalTest, EveryRefusalOfTheTable)
{
   using T = DmaRefusalTest;
   using S = qvsim::SessionId;
   const RefusalCase cases[] = {
       {"start on channel 3", [](T& t, S s) { return t.start(s, 3); }, kInvalidParameter},
       {"stop on channel 3", [](T& t, S s) { return t.stop(s, 3); }, kInvalidParameter},
       {"clear on channel 3", [](T& t, S s) { return t.clear(s, 3); }, kInvalidParameter},
       {"FIFO clear on channel 3", [](T& t, S s) { return t.clearFifo(s, 3); }, kInvalidParameter},
       {"add from the device on channel 3",
        [](T& t, S s) { return t.addFrom(s, 3, kFinite, t.buffer(), 4096); }, kInvalidParameter},
       {"add to the device on channel 3",
        [](T& t, S s) { return t.addTo(s, 3, kFinite, t.buffer(), 4096, 1); }, kInvalidParameter},
       {"additive count on channel 3",
        [](T& t, S s)
        {
           return t.call(s, "wexelTools_writeStreamAdditiveTransferCount",
                         {{"dmaChannel", 3}, {"count", 5}})
               .status;
        },
        kInvalidParameter},
       {"count on channel 3 (and 0 bytes)",
        [](T& t, S s)
        {
           int32_t status = 0;
           EXPECT_EQ(t.count(s, 3, &status), 0u);
           return status;
        },
        kInvalidParameter},
       {"size 0 wins over kind 2",
        [](T& t, S s) { return t.addFrom(s, 0, 2, t.buffer(), 0); }, kBufferTooSmall},
       {"kind 2", [](T& t, S s) { return t.addFrom(s, 0, 2, t.buffer(), 4096); },
        kInvalidParameter},
       {"to the device on channel 0",
        [](T& t, S s) { return t.addTo(s, 0, kFinite, t.buffer(), 4096, 1); }, kWrongDirection},
       {"to the device on channel 2",
        [](T& t, S s) { return t.addTo(s, 2, kFinite, t.buffer(), 4096, 1); }, kWrongDirection},
       {"from the device on channel 1",
        [](T& t, S s) { return t.addFrom(s, 1, kFinite, t.buffer(), 4096); }, kWrongDirection},
       {"repeat count 0",
        [](T& t, S s) { return t.addTo(s, 1, kFinite, t.buffer(), 4096, 0); }, kRepeatCountZero},
       {"unmapped user memory",
        [](T& t, S s)
        {
           const uint64_t gone = t.buffer(8192);
           t.loader_->userSpace().unmap(gone);
           return t.addFrom(s, 0, kFinite, gone, 8192);
        },
        kPageListFailed},
       {"a range that wraps",
        [](T& t, S s) { return t.addFrom(s, 0, kFinite, 0xFFFFFFFFFFFFF000ull, 0x2000); },
        kPageListFailed},
       {"a repeat count beyond the channel's entries",
        [](T& t, S s) { return t.addTo(s, 1, kFinite, t.buffer(), 16384, 0xFFFFFFFFu); },
        kMemoryFull},
       {"finite after ring",
        [](T& t, S s)
        {
           EXPECT_EQ(t.addFrom(s, 0, kRing, t.buffer(), 4096), 0);
           return t.addFrom(s, 0, kFinite, t.buffer(), 4096);
        },
        kInvalidParameter},
       {"start with both lists empty", [](T& t, S s) { return t.start(s, 0); },
        kInvalidParameter},
       {"start while the stream runs",
        [](T& t, S s)
        {
           t.running(s);
           return t.start(s, 0);
        },
        kStreamRunning, true},
       {"restart of connected lists",
        [](T& t, S s)
        {
           EXPECT_EQ(t.addFrom(s, 0, kFinite, t.buffer(), 4096), 0);
           EXPECT_EQ(t.addFrom(s, 0, kRing, t.buffer(), 4096), 0);
           EXPECT_EQ(t.start(s, 0), 0);
           EXPECT_EQ(t.stop(s, 0), 0);
           return t.start(s, 0);
        },
        kStreamRunning},
       {"clear while the stream runs",
        [](T& t, S s)
        {
           t.running(s);
           return t.clear(s, 0);
        },
        kStreamRunning, true},
       {"stop by another session",
        [](T& t, S s)
        {
           t.running(s);
           const S other = t.open();
           const int32_t status = t.stop(other, 0);
           t.close(other);
           return status;
        },
        kNotHeld, true},
       {"clear by another session",
        [](T& t, S s)
        {
           EXPECT_EQ(t.addFrom(s, 0, kFinite, t.buffer(), 4096), 0);
           const S other = t.open();
           const int32_t status = t.clear(other, 0);
           t.close(other);
           EXPECT_EQ(userSegments(), 1u) << "the owner's buffer stays pinned";
           return status;
        },
        kNotHeld},
   };
   for (const RefusalCase& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId s = open();
      const uint64_t starts = board_->dma().starts(0);
      const size_t pinnedBefore = userSegments();
      const int32_t status = c.call(*this, s);
      EXPECT_EQ(status, c.expected);
      if (c.streamStillRuns)
      {
         EXPECT_TRUE(board_->dma().walking(0));
         EXPECT_TRUE(board_->dma().transferring(0));
         EXPECT_EQ(board_->dma().starts(0), starts + 1);
      }
      close(s);
      EXPECT_FALSE(board_->dma().walking(0));
      EXPECT_EQ(userSegments(), pinnedBefore);
   }
}

TEST_F(DmaRefusalTest, AStartThatFailedHalfwayIsUndoneByTheSameSessionsStop)
{
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer(), 4096), 0);
   board_->dma().setNeverReady(0, true);
   EXPECT_EQ(start(a_, 0), kReadyTimeout);
   // The channel was stopped again; only the FIFO's cleanup stays registered.
   EXPECT_FALSE(board_->dma().walking(0));
   const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets + 1);
   EXPECT_EQ(stop(a_, 0), kNotHeld);
   board_->dma().setNeverReady(0, false);
   EXPECT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, 4096), 4096u);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
}

// A start of session a fails before its stream runs, which leaves the FIFO's undo action with
// a; session b then streams on the channel (on a's lists). a's stop, cleanup call or close takes
// that undo action out without resetting the FIFO under b's stream: b's buffer holds the
// producer's stream without a break, and b's own stop resets the FIFO. (Each used to reset it
// mid-stream, the producer beginning the stream anew in the middle of b's buffer.)
TEST_F(DmaRefusalTest, AFailedStartsFifoActionLeavesAnotherSessionsStreamAlone)
{
   struct Case
   {
      const char* what;
      std::function<void(DmaRefusalTest&, qvsim::SessionId)> leave;
      bool closes;
   };
   const Case cases[] = {
       {"its stop", [](DmaRefusalTest& t, qvsim::SessionId a) { EXPECT_EQ(t.stop(a, 0), 0); },
        false},
       {"its cleanup call",
        [](DmaRefusalTest& t, qvsim::SessionId a)
        { EXPECT_EQ(t.call(a, "dravk_cleanup").status, 0); },
        false},
       {"its close", [](DmaRefusalTest& t, qvsim::SessionId a) { t.close(a); }, true},
   };
   board_->dma().setAutoRun(false);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId a = open();
      const uint64_t ring = buffer();
      ASSERT_EQ(addFrom(a, 0, kRing, ring, 16384), 0);
      board_->dma().setNeverReady(0, true);
      ASSERT_EQ(start(a, 0), kReadyTimeout);
      board_->dma().setNeverReady(0, false);
      const qvsim::SessionId b = open();
      ASSERT_EQ(start(b, 0), 0);
      board_->dma().pump(4096);
      const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
      c.leave(*this, a);
      EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets);
      board_->dma().pump(4096);
      EXPECT_TRUE(holdsStream(0, 0, ring, 8192));
      EXPECT_EQ(stop(b, 0), 0);
      EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets + 1);
      close(b);
      if (!c.closes)
      {
         close(a);
      }
      EXPECT_EQ(userSegments(), 0u);
   }
}

TEST_F(DmaRefusalTest, AStopThatTimedOutLeavesTheStreamRunningUntilTheBoardGoes)
{
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer(), 8192), 0);
   ASSERT_EQ(start(a_, 0), 0);
   board_->dma().setNeverDone(0, true);
   EXPECT_EQ(stop(a_, 0), kDoneTimeout);
   // Still in progress for the driver: a clear or a restart is refused.
   EXPECT_EQ(clear(a_, 0), kStreamRunning);
   EXPECT_EQ(start(a_, 0), kStreamRunning);
   board_->dma().setNeverDone(0, false);
   // Closing the session stops it for good.
   close(a_);
   EXPECT_FALSE(board_->dma().walking(0));
}

// A channel that never gets ready fails the start, and the start's own stop times out too when
// the channel never ends: the stream stays in progress on the session's lists. The session keeps
// the stream's undo action, so that once the board answers again its stop, cleanup call or close
// (with another session open) stops the channel and gives the lists back: the stop leaves them
// to the session, the cleanup call and the close release them and their pages. (The session
// used to hold only the FIFO's action: its stop answered 0 and left the channel in progress, so
// every clear and start on it was refused until the session's close.)
TEST_F(DmaRefusalTest, AStartWhoseOwnStopTimedOutIsUndoneByItsSession)
{
   struct Case
   {
      const char* what;
      std::function<void(DmaRefusalTest&, qvsim::SessionId)> leave;
      bool listsStay;
      bool closes;
   };
   const Case cases[] = {
       {"its stop", [](DmaRefusalTest& t, qvsim::SessionId a) { EXPECT_EQ(t.stop(a, 0), 0); },
        true, false},
       {"its cleanup call",
        [](DmaRefusalTest& t, qvsim::SessionId a)
        { EXPECT_EQ(t.call(a, "dravk_cleanup").status, 0); },
        false, false},
       {"its close", [](DmaRefusalTest& t, qvsim::SessionId a) { t.close(a); }, false, true},
   };
   const qvsim::SessionId b = open();
   const size_t pinnedBefore = userSegments();
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId a = open();
      ASSERT_EQ(addFrom(a, 0, kFinite, buffer(), 4096), 0);
      board_->dma().setNeverReady(0, true);
      board_->dma().setNeverDone(0, true);
      ASSERT_EQ(start(a, 0), kReadyTimeout);
      EXPECT_EQ(clear(a, 0), kStreamRunning);
      EXPECT_EQ(start(a, 0), kStreamRunning);
      board_->dma().setNeverReady(0, false);
      board_->dma().setNeverDone(0, false);
      c.leave(*this, a);
      EXPECT_FALSE(board_->dma().walking(0));
      if (c.listsStay)
      {
         // The lists are the session's again: it streams on them once more, then clears them.
         ASSERT_EQ(start(a, 0), 0);
         EXPECT_EQ(waitForCount(a, 0, 4096), 4096u);
         EXPECT_EQ(stop(a, 0), 0);
         EXPECT_EQ(clear(a, 0), 0);
      }
      EXPECT_EQ(userSegments(), pinnedBefore);
      if (!c.closes)
      {
         close(a);
      }
   }
   close(b);
}

TEST_F(DmaRefusalTest, AListErrorEndsTheChannelWithItsErrorBit)
{
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer(), 4096), 0);
   board_->dma().setListError(0, true);
   EXPECT_EQ(start(a_, 0), 0);
   EXPECT_NE(board_->dma().status(0) & qvsim::board::dma::kStatusError, 0u);
   EXPECT_EQ(count(a_, 0), 0u);
   board_->dma().setListError(0, false);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
}

TEST_F(DmaRefusalTest, ChannelsStillInProgressAreResetWhenTheBoardGoes)
{
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer(), 8192), 0);
   ASSERT_EQ(start(a_, 0), 0);
   board_->dma().setNeverDone(0, true);
   EXPECT_EQ(stop(a_, 0), kDoneTimeout);
   board_->dma().setNeverDone(0, false);
   const uint64_t halts = qvsim::debug::haltCount();
   const qvsim::SessionId resetter = open();
   EXPECT_EQ(reset(resetter, 15), 0);
   EXPECT_EQ(qvsim::debug::haltCount(), halts);
   EXPECT_FALSE(board_->dma().walking(0));
   close(resetter);
}

TEST_F(DmaRefusalTest, ACircuitThatStoppedByItselfCanBeStartedAgain)
{
   ASSERT_EQ(addFrom(a_, 0, kFinite, buffer(), 4096), 0);
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, 4096), 4096u);
   {
      std::lock_guard<qvsim::board::BoardLock> guard(board_->lock());
      board_->blockAt(0x84000)->registerFile()->setValue(qvsim::board::dma::kStreamControlStatus,
                                                         0);
   }
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(start(a_, 0), 0);
   EXPECT_EQ(waitForCount(a_, 0, 4096), 4096u);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(clear(a_, 0), 0);
}

// A FIFO clear stops and starts the transmit credits of the stream the calling session
// started. Any other clear is refused before a credit, the FIFO or the stream is touched: from
// another session a credit stop would stall that session's stream for good.
TEST_F(DmaRefusalTest, AFifoClearOfCreditsTheSessionDoesNotRunTouchesNothing)
{
   struct Case
   {
      const char* what;
      bool started;     // the owner starts the stream
      bool stopped;     // and stops it again
      bool fromOther;   // the clear comes from another session
   };
   const Case cases[] = {
       {"another session's running stream", true, false, true},
       {"the session's own stream after its stop", true, true, false},
       {"the session's filled channel never started", false, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId owner = open();
      ASSERT_EQ(addFrom(owner, 0, kRing, buffer(), 16384), 0);
      if (c.started)
      {
         ASSERT_EQ(start(owner, 0), 0);
      }
      if (c.stopped)
      {
         ASSERT_EQ(stop(owner, 0), 0);
      }
      const bool creditsWereStopped = creditsStopped(0);
      const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
      const qvsim::SessionId caller = c.fromOther ? open() : owner;
      mailbox().clearTransactions();
      EXPECT_EQ(clearFifo(caller, 0), kNotHeld);
      EXPECT_TRUE(creditControlWrites(0).empty());
      EXPECT_EQ(creditsStopped(0), creditsWereStopped);
      EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets);
      if (c.started && !c.stopped)
      {
         // The owner's stream still moves bytes, and its own clear and stop still serve it.
         const uint64_t before = count(owner, 0);
         EXPECT_GT(waitForCount(owner, 0, before + 20000), before);
         EXPECT_EQ(clearFifo(owner, 0), 0);
         EXPECT_EQ(stop(owner, 0), 0);
         EXPECT_TRUE(creditsStopped(0));
      }
      if (caller != owner)
      {
         close(caller);
      }
      close(owner);
      EXPECT_FALSE(board_->dma().walking(0));
   }
}

TEST_F(DmaRefusalTest, ARemovedDeviceAnswersAllOnesAndNoCallHangs)
{
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer(), 8192), 0);
   ASSERT_EQ(start(a_, 0), 0);
   board_->dma().setAutoRun(false);
   board_->setRemoved(true);
   EXPECT_EQ(count(a_, 0), ~0ull);
   // Every status word reads all ones: the stop's waits end at once. The credits' stop goes
   // through the isolated mailbox, whose status word now shows its fault bit: the board's
   // checks run and find the bridge gone.
   EXPECT_EQ(stop(a_, 0), dravk::kStatusBridgeChipSignatureMismatch);
   close(a_);
   board_->setRemoved(false);
   board_->reset();
   // The teardown's flash reads run on the engine registers the power cycle cleared.
   qvtest::allowProtocolViolationsUntilTheTestEnds();
   board_->dma().setAutoRun(true);
   EXPECT_FALSE(board_->dma().walking(0));
}

}  // namespace
}  // namespace board
