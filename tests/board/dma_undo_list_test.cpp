// A start's undo actions in the session's cleanup list. A client that retries a start the board
// keeps failing leaves the list as one failed start leaves it, so that retries never make it
// grow; and a start whose undo action the list cannot take (the list at the end of its room and
// the kernel layer refusing the allocation) leaves nothing running that its session cannot stop.
#include <qv5917_driver/QuelvarDevice.h>
#include <qvsim/faults.h>

#include "dma_fixture.h"

namespace board
{
namespace
{

// An undo action that does nothing: what other calls of the session hold, as far as the list's
// room is concerned.
class InertAction : public dravk::CleanupOperationInterface
{
public:
   void cleanup(nQVBRALS100::tStatus&) override {}
};

class DmaUndoListTest : public DmaTest
{
public:
   dravk::CleanupOperationComposite& list(qvsim::SessionId s)
   {
      return *sessionOf(s)->getCleanupOperationComposite();
   }
   // Fills the session's list with inert actions until it holds `size` entries.
   void fillTo(qvsim::SessionId s, uint64_t size)
   {
      while (list(s).size() < size)
      {
         nQVBRALS100::tStatus status;
         list(s).add(&inert_, status);
         ASSERT_TRUE(status.isNotFatal());
      }
   }
   void emptyOfInert(qvsim::SessionId s)
   {
      while (list(s).contains(&inert_))
      {
         nQVBRALS100::tStatus status;
         list(s).remove(&inert_, status);
      }
   }

   InertAction inert_;
};

TEST_F(DmaUndoListTest, RetriesOfAStartTheBoardFailsKeepOneFifoAction)
{
   ASSERT_EQ(addFrom(a_, 0, kRing, placeZeros(16384), 16384), 0);
   const uint64_t held = list(a_).size();
   board_->dma().setNeverReady(0, true);
   for (int retry = 0; retry < 40; ++retry)
   {
      SCOPED_TRACE(retry);
      ASSERT_EQ(start(a_, 0), kReadyTimeout);
      ASSERT_EQ(list(a_).size(), held + 1) << "the FIFO's undo action, once";
   }
   board_->dma().setNeverReady(0, false);
   const uint64_t resets = board_->nonIsolatedFpga().fifo(0).resets();
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(board_->nonIsolatedFpga().fifo(0).resets(), resets + 1);
   EXPECT_EQ(stop(a_, 0), kNotHeld);
   EXPECT_EQ(list(a_).size(), held);
   // The channel serves the session as before.
   ASSERT_EQ(start(a_, 0), 0);
   EXPECT_EQ(list(a_).size(), held + 3);
   EXPECT_EQ(stop(a_, 0), 0);
   EXPECT_EQ(list(a_).size(), held);
   EXPECT_EQ(clear(a_, 0), 0);
}

// The list holds so many entries that the FIFO's, the stream's or the credits' undo action is
// the first that needs more room, and the kernel layer refuses every allocation during the start.
// (A client used to get there by retrying a start the board failed, each retry adding the FIFO's
// action again; the list is filled here with inert actions instead.)
// The start answers kStatusMemoryFull; whatever it started and could not register is stopped
// again (the stream, with its channel; the credits), and what it registered, the session's stop
// undoes: the channel ends idle with its credits stopped, and serves the next start.
TEST_F(DmaUndoListTest, AnUndoActionTheListCannotTakeLeavesNothingRunning)
{
   struct Case
   {
      const char* what;
      uint64_t roomLeft;       // entries the list takes before it must grow
      bool streamRuns;         // after the failed start: registered, for the stop to end
   };
   const Case cases[] = {
       {"the FIFO's", 0, false},
       {"the stream's", 1, false},
       {"the credits'", 2, true},
   };
   constexpr uint64_t kRoom = qv5917_driver::QuelvarDevice::kSessionCleanupCapacity;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId s = open();
      ASSERT_EQ(addFrom(s, 0, kRing, placeZeros(16384), 16384), 0);
      // A first run commits the lists: the refused start below allocates only for the list.
      ASSERT_EQ(start(s, 0), 0);
      ASSERT_EQ(stop(s, 0), 0);
      fillTo(s, kRoom - c.roomLeft);
      const uint64_t starts = board_->dma().starts(0);
      {
         qvsim::faults::ScopedFault refused("malloc", 1, 1u << 30);
         EXPECT_EQ(start(s, 0), kMemoryFull);
      }
      EXPECT_EQ(board_->dma().walking(0), c.streamRuns);
      EXPECT_TRUE(creditsStopped(0));
      EXPECT_EQ(list(s).size(), kRoom);
      EXPECT_EQ(stop(s, 0), c.roomLeft == 0 ? kNotHeld : 0);
      EXPECT_FALSE(board_->dma().walking(0));
      EXPECT_FALSE(board_->dma().transferring(0));
      EXPECT_TRUE(creditsStopped(0));
      ASSERT_EQ(start(s, 0), 0);
      EXPECT_EQ(board_->dma().starts(0), starts + (c.roomLeft == 0 ? 1 : 2));
      EXPECT_TRUE(board_->dma().walking(0));
      EXPECT_EQ(stop(s, 0), 0);
      EXPECT_FALSE(board_->dma().walking(0));
      EXPECT_TRUE(creditsStopped(0));
      emptyOfInert(s);
      EXPECT_EQ(clear(s, 0), 0);
      close(s);
   }
}

}  // namespace
}  // namespace board
