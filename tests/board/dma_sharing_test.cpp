// One DMA channel shared by two sessions through the ioctl road: the lists belong to the
// session that added their first buffer and are lent to the stream while it runs, so the
// owner's close, its clear or a board reset that cleans the owner up first never frees link
// memory or unpins pages under the running stream; adds, clears and starts from two sessions
// at once are serialised on the channel; a clear gives the lists' link memory back and
// allocates nothing, the next add making them again.
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <qvsim/debug.h>
#include <qvsim/faults.h>
#include <qvsim/kal.h>

#include "dma_fixture.h"

namespace board
{
namespace
{

class DmaSharingTest : public DmaTest
{
protected:
   // Pinned user pages mapped from the device (channels 0 and 2).
   static size_t userSegments()
   {
      size_t n = 0;
      for (const qvsim::dma::Segment& segment : qvsim::dma::mappedSegments())
      {
         n += segment.fromDevice ? 1 : 0;
      }
      return n;
   }
   // A third session streams a finite buffer on channel 0: the channel is usable again.
   void anotherSessionStreams()
   {
      const qvsim::SessionId c = open();
      streamsAFiniteBuffer(c);
      EXPECT_EQ(userSegments(), 0u);
      close(c);
   }
};

// B fills channel 0 with a ring and A starts it. Whatever B does then (closes, or asks for a
// clear, which is refused), A's stream keeps its link memory and B's pages: the board goes on
// moving the stream into B's buffer without a fault. When A's stream ends (A stops it or A
// closes), lists whose owner has gone are cleared and their pages unpinned; lists whose owner
// is still there stay for it.
TEST_F(DmaSharingTest, TheListsOfARunningStreamOutliveTheirOwnersLeaving)
{
   struct Case
   {
      const char* what;
      bool ownerCloses;    // else the owner's clear is refused and it stays
      bool starterCloses;  // else the starter stops the stream
   };
   const Case cases[] = {
       {"owner closes, starter stops", true, false},
       {"owner closes, starter closes", true, true},
       {"owner's clear refused, starter stops", false, false},
       {"owner's clear refused, starter closes", false, true},
   };
   board_->dma().setAutoRun(false);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId owner = open();
      const qvsim::SessionId starter = open();
      const uint64_t size = 16384;
      const uint64_t buffer = placeZeros(size);
      ASSERT_EQ(addFrom(owner, 0, kRing, buffer, size), 0);
      ASSERT_EQ(start(starter, 0), 0);
      board_->dma().pump(3 * size);
      const size_t pinned = userSegments();
      ASSERT_GT(pinned, 0u);

      if (c.ownerCloses)
      {
         close(owner);
      }
      else
      {
         EXPECT_EQ(clear(owner, 0), kStreamRunning);
         EXPECT_EQ(addFrom(owner, 0, kRing, placeZeros(4096), 4096), kStreamRunning)
             << "nothing is added under a running stream either";
      }
      EXPECT_EQ(userSegments(), pinned);
      // The board walks the same lists over the same pages: two more laps, no fault.
      EXPECT_EQ(board_->dma().pump(2 * size + 100), 2 * size + 100);
      EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();
      EXPECT_EQ(board_->dma().transferCount(0), 5 * size + 100);
      EXPECT_TRUE(holdsStream(0, 5 * size, buffer, 100));
      EXPECT_TRUE(holdsStream(0, 4 * size + 100, buffer + 100, size - 100));

      if (c.starterCloses)
      {
         close(starter);
      }
      else
      {
         EXPECT_EQ(stop(starter, 0), 0);
      }
      EXPECT_FALSE(board_->dma().walking(0));
      if (c.ownerCloses)
      {
         EXPECT_EQ(userSegments(), 0u) << "the stream's end released what its owner left";
      }
      else
      {
         EXPECT_EQ(userSegments(), pinned) << "the owner still holds its lists";
         EXPECT_EQ(clear(owner, 0), 0);
         EXPECT_EQ(userSegments(), 0u);
         close(owner);
      }
      if (!c.starterCloses)
      {
         close(starter);
      }
      anotherSessionStreams();
   }
}

// A reset while A streams on lists that B added, B opened after A: the reset cleans B up
// before A. B's lists stay with A's stream until A's cleanup has stopped it; the board's
// engine, running by itself all along, never reads freed link memory or unpinned pages.
TEST_F(DmaSharingTest, AResetThatCleansTheOwnerFirstStopsTheStreamBeforeUnpinning)
{
   for (int round = 0; round < 3; ++round)
   {
      SCOPED_TRACE(round);
      const qvsim::SessionId starter = open();
      const qvsim::SessionId owner = open();
      ASSERT_EQ(addFrom(owner, 0, kRing, placeZeros(8192), 8192), 0);
      ASSERT_EQ(addFrom(owner, 2, kRing, placeZeros(8192), 8192), 0);
      ASSERT_EQ(start(starter, 0), 0);
      ASSERT_EQ(start(starter, 2), 0);
      waitForCount(starter, 0, 64 * 1024);
      const uint64_t halts = qvsim::debug::haltCount();
      const qvsim::SessionId resetter = open();
      ASSERT_EQ(reset(resetter, 15), 0);
      EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();
      EXPECT_EQ(qvsim::debug::haltCount(), halts);
      EXPECT_FALSE(board_->dma().walking(0));
      EXPECT_FALSE(board_->dma().walking(2));
      EXPECT_EQ(userSegments(), 0u);
      close(resetter);
      close(owner);
      close(starter);
   }
   anotherSessionStreams();
}

// Two sessions add to and clear one channel at once, and two sessions start it at once: every
// call answers a status of its own, nothing halts, exactly one start wins each round, and the
// channel streams afterwards.
TEST_F(DmaSharingTest, TwoSessionsAddClearAndStartOneChannelAtOnce)
{
   board_->dma().setAutoRun(false);
   const uint64_t halts = qvsim::debug::haltCount();
   const qvsim::SessionId sessions[2] = {open(), open()};
   const uint64_t buffers[2] = {placeZeros(8192), placeZeros(8192)};
   std::atomic<int> unexpected{0};
   std::set<int32_t> allowed = {0, kNotHeld, kInvalidParameter};
   auto churn = [&](int who)
   {
      for (int i = 0; i < 150; ++i)
      {
         const uint32_t type = (i + who) % 3 == 0 ? kRing : kFinite;
         const int32_t added = addFrom(sessions[who], 0, type, buffers[who], 4096 + 512 * who);
         const int32_t cleared = clear(sessions[who], 0);
         if (allowed.count(added) == 0 || allowed.count(cleared) == 0)
         {
            ++unexpected;
         }
      }
   };
   std::thread other(churn, 1);
   churn(0);
   other.join();
   EXPECT_EQ(unexpected.load(), 0);
   EXPECT_EQ(qvsim::debug::haltCount(), halts);
   for (const qvsim::SessionId s : sessions)
   {
      const int32_t status = clear(s, 0);
      EXPECT_TRUE(status == 0 || status == kNotHeld) << status;
   }
   EXPECT_EQ(userSegments(), 0u);

   // Starts: lists of a finite part joined to a ring, which a second commit would break.
   const qvsim::SessionId owner = open();
   for (int round = 0; round < 40; ++round)
   {
      ASSERT_EQ(addFrom(owner, 0, kFinite, buffers[0], 4096), 0);
      ASSERT_EQ(addFrom(owner, 0, kRing, buffers[1], 4096), 0);
      std::promise<void> go;
      std::shared_future<void> ready = go.get_future().share();
      auto starting = std::async(std::launch::async,
                                 [&]
                                 {
                                    ready.wait();
                                    return start(sessions[1], 0);
                                 });
      go.set_value();
      const int32_t first = start(sessions[0], 0);
      const int32_t second = starting.get();
      ASSERT_EQ(std::multiset<int32_t>({first, second}),
                std::multiset<int32_t>({0, kStreamRunning}))
          << "round " << round;
      EXPECT_EQ(board_->dma().starts(0), static_cast<uint64_t>(round + 1));
      EXPECT_EQ(stop(sessions[first == 0 ? 0 : 1], 0), 0);
      ASSERT_EQ(clear(owner, 0), 0);
   }
   EXPECT_EQ(qvsim::debug::haltCount(), halts);
   close(owner);
   close(sessions[0]);
   close(sessions[1]);
   anotherSessionStreams();
}

// A clear gives the lists' link memory back with the buffers and allocates nothing: it answers
// 0 even while no link memory can be had, and every clear leaves the same kernel objects (the
// fault sweeps compare them). An add that cannot make fresh head links (the finite list's or
// the ring's) answers kMemoryFull, pins nothing and keeps no link memory; the next add makes
// the lists and the channel streams.
TEST_F(DmaSharingTest, AClearAllocatesNothingAndTheNextAddMakesTheLists)
{
   board_->dma().setAutoRun(false);
   constexpr const char* kLinkMemory = "tPageList_createFromAllocation";
   const uint64_t buffer = placeZeros(8192);
   ASSERT_EQ(addFrom(a_, 0, kRing, buffer, 8192), 0);
   ASSERT_EQ(clear(a_, 0), 0);
   const std::string cleared = qvsim::liveKernelObjects().describe();
   for (const uint64_t failing : {1u, 2u})
   {
      SCOPED_TRACE(failing == 1 ? "finite list's head" : "ring's head");
      ASSERT_EQ(addFrom(a_, 0, kRing, buffer, 8192), 0);
      EXPECT_NE(qvsim::liveKernelObjects().describe(), cleared);
      qvsim::faults::failAlways(kLinkMemory);
      EXPECT_EQ(clear(a_, 0), 0);
      qvsim::faults::clear(kLinkMemory);
      EXPECT_EQ(userSegments(), 0u);
      EXPECT_EQ(qvsim::liveKernelObjects().describe(), cleared);
      {
         qvsim::faults::ScopedFault fault(kLinkMemory, failing);
         EXPECT_EQ(addFrom(a_, 0, kFinite, buffer, 4096), kMemoryFull);
      }
      EXPECT_EQ(userSegments(), 0u);
      EXPECT_EQ(qvsim::liveKernelObjects().describe(), cleared) << "the refused add kept lists";
      EXPECT_EQ(start(a_, 0), kInvalidParameter);
      streamsAFiniteBuffer(a_, buffer);
      EXPECT_EQ(qvsim::liveKernelObjects().describe(), cleared);
   }
}

}  // namespace
}  // namespace board
