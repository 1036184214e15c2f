// The device's power-down and power-up on the whole road, with live state in every group: the
// power-down suspends IO, waits for the calls in flight, and tears the board helper down under
// the reset mutex (every session's undo actions run, every stream stops, every page is
// unpinned); the power-up builds a new helper up to level 15 and lets IO run. Sessions opened
// before are invalid from then on and their closes leave nothing. A reset that waits for the
// suspended IO holds no power-down back, and the power goes beside a long call either way
// (suspend and resume too).
#include <board/sequencer.h>
#include <held_call.h>
#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>

#include "power_fixture.h"

namespace board
{
namespace
{

class PowerDownRoadTest : public PowerRoadTest
{
protected:
   std::vector<uint8_t> ringBytes() { return userBytes(ring0_, kStreamBytes); }
};

// Every group's state through a power-down and a power-up: the board and the kernel layer keep
// nothing of the clients, the calls that arrive meanwhile wait and then answer that their
// session is gone, a close meanwhile ends, and a new client works from level 15.
TEST_F(PowerDownRoadTest, EveryClientIsUndoneAndInvalidatedThroughAPowerDownAndUp)
{
   putEveryGroupLive();
   auto waiting = sleepingWait(a_);
   powerDown();
   const Outcome woken = qvtest::finishedWithin(waiting, 30, "the byte-count wait");
   EXPECT_EQ(woken.status, kSessionInvalid);
   EXPECT_EQ(device_->getHelper(), nullptr);
   expectNothingLeft();
   // Nothing writes into the clients' buffers any more.
   const std::vector<uint8_t> ring = ringBytes();
   board_->dma().pump(kStreamBytes);
   EXPECT_EQ(ringBytes(), ring);
   EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();

   // Calls of each group that arrive now wait at the gate, and so does an open.
   struct Arriving
   {
      const char* what;
      std::function<int32_t()> call;
   };
   const Arriving arriving[] = {
       {"transfer count",
        [&] {
           return call(a_, "wexelTools_getTransferCount", {{"dmaChannel", 0}}).status;
        }},
       {"engine running",
        [&] {
           return call(a_, "brenic_isSequenceEngineRunning", {{"channelMask", 1}}).status;
        }},
       {"storage map soft copy",
        [&]
        {
           int32_t s = 0;
           storedFlag(b_, &s);
           return s;
        }},
       {"window soft copy",
        [&]
        {
           int32_t s = 0;
           windowValue(b_, &s);
           return s;
        }},
       {"channel errors", [&] { return channelErrors(a_); }},
       {"reservation", [&] { return reserve(b_); }},
       {"cleanup", [&] { return call(b_, "dravk_cleanup").status; }},
       {"reset", [&] { return reset(b_, 15); }},
   };
   std::vector<std::future<int32_t>> waiters;
   for (const Arriving& a : arriving)
   {
      SCOPED_TRACE(a.what);
      waiters.push_back(qvtest::asyncUntilBlocked(a.call));
   }
   qvsim::SessionId late = 0;
   auto opening = qvtest::asyncUntilBlocked([&] { return loader_->open(deviceId_, &late); });
   // A close now ends at once; its lists went with the helper.
   auto closing = std::async(std::launch::async, [&] { close(c_); });
   qvtest::finishedWithin(closing, 30, "the close during the power-down");
   c_ = 0;

   powerUp();
   for (size_t i = 0; i < waiters.size(); ++i)
   {
      EXPECT_EQ(qvtest::finishedWithin(waiters[i], 30, arriving[i].what), kSessionInvalid)
          << arriving[i].what;
   }
   ASSERT_EQ(qvtest::finishedWithin(opening, 30, "the open"), 0);
   EXPECT_EQ(setupLevel(late), 15u);
   EXPECT_EQ(routes(late), 0);
   // What lived in the old helper is gone with it: the soft copies hold the flash again, as
   // after a reset. What the device itself keeps stays: the cooling mode, the board's latch.
   EXPECT_EQ(storedFlag(late), flashFlag_);
   EXPECT_EQ(windowValue(late), flashWord_);
   EXPECT_EQ(call(late, "drevantPXICooling_getCoolingMode").get("coolingMode"), 2u);
   EXPECT_EQ(reserve(late), 0);
   EXPECT_EQ(channelErrors(late), kChannelErrorLatched);
   close(late);

   // The old sessions answer that they are gone, also to a wait and a reset; their closes
   // end and leave nothing.
   EXPECT_EQ(waitFor(a_, 0, 0, 64, kForever).status, kSessionInvalid);
   EXPECT_EQ(call(a_, "measureUnit_arm", {{"channel", 0}}).status, kSessionInvalid);
   EXPECT_EQ(reset(b_, 15), kSessionInvalid);
   close(a_);
   a_ = 0;
   close(b_);
   b_ = 0;
   expectNothingLeft();
   EXPECT_TRUE(qvsim::dma::faults().empty()) << faultText();
   aNewClientWorks();
}

// A reset issued while the device's IO is suspended, before the power goes down, waits for IO
// without holding the reset mutex, so the power-down's tear-down takes the mutex and ends. The
// reset used to wait at its gate holding the mutex: the power-down then waited for the mutex
// and the reset for the power-up that never came.
TEST_F(PowerDownRoadTest, AResetWaitingForSuspendedIOHoldsNoPowerDownBack)
{
   loader_->suspend(deviceId_);
   auto resetting = qvtest::asyncUntilBlocked([&] { return reset(b_, 15); });
   auto goingDown = std::async(std::launch::async, [&] { powerDown(); });
   qvtest::finishedWithin(goingDown, 30, "the power-down");
   EXPECT_EQ(device_->getHelper(), nullptr);
   powerUp();
   EXPECT_EQ(qvtest::finishedWithin(resetting, 30, "the reset"), kSessionInvalid);
   aNewClientWorks();
}

// The power goes while another thread is inside a long call: a storage-map flush, a DMA stop that
// waits for an end that never comes, a subroutine run on a program that hangs with the longest
// time-out, a reset of another session (which waits for a call in flight). Either way the power
// goes (a power-down waits for the call first) and the call ends with its own answer; the run's
// wait ends because IO no longer runs, with the invalidated-session status, also when IO was
// suspended before its wait began. The board then serves new clients.
TEST_F(PowerDownRoadTest, ThePowerGoesBesideALongCall)
{
   close(a_);
   close(b_);
   a_ = b_ = 0;
   enum Way
   {
      kSuspend,
      kPowerDown
   };
   struct LongCall
   {
      const char* what;
      std::function<void(qvsim::SessionId)> prepare;
      std::function<int32_t(qvsim::SessionId)> call;
      int32_t answer;
      std::function<void()> after;
   };
   const uint32_t subroutine = qv5917_defaultSubroutineTables[1][10];
   const uint32_t subroutineAddress = qv5917_defaultSubroutineTables[0][10];
   const LongCall calls[] = {
       {"storage-map flush",
        [&](qvsim::SessionId s)
        {
           const uint32_t flag = storedFlag(s) ^ 1u;
           ASSERT_EQ(call(s, "storageMap_setRaw", calibrationFlag(place(&flag, 4))).status, 0);
        },
        [&](qvsim::SessionId s) {
           return call(s, "storageMap_flush", with(named(kStorageMap), {{"force", 0}})).status;
        },
        0, [] {}},
       {"DMA stop that waits",
        [&](qvsim::SessionId s)
        {
           ASSERT_EQ(addFrom(s, 0, kFinite, placeZeros(4096), 4096), 0);
           ASSERT_EQ(start(s, 0), 0);
           board_->dma().setNeverDone(0, true);
        },
        [&](qvsim::SessionId s) { return stop(s, 0); }, kDoneTimeout,
        [&] { board_->dma().setNeverDone(0, false); }},
       {"subroutine run on a hung program",
        [&](qvsim::SessionId) { board_->sequencer().setHangsAt(subroutineAddress); },
        [&](qvsim::SessionId s)
        {
           return call(s, "brenic_executeSubroutine",
                       {{"subroutineId", subroutine}, {"timeout", kForever}})
               .status;
        },
        kSessionInvalid, [&] { board_->sequencer().clearHangsAt(); }},
   };
   for (Way way : {kSuspend, kPowerDown})
   {
      for (const LongCall& c : calls)
      {
         SCOPED_TRACE(std::string(c.what) + (way == kSuspend ? ", suspend" : ", power-down"));
         const qvsim::SessionId s = open();
         c.prepare(s);
         int32_t answer = 0;
         {
            qvtest::HeldCall held([&] { return c.call(s); });
            ASSERT_TRUE(held.held());
            EXPECT_EQ(device_->getIOCount(), 1u) << "held behind its gate";
            auto going =
                std::async(std::launch::async,
                           [&] { way == kSuspend ? loader_->suspend(deviceId_) : powerDown(); });
            if (way == kPowerDown)
            {
               EXPECT_EQ(going.wait_for(std::chrono::milliseconds(100)),
                         std::future_status::timeout)
                   << "the power-down waits for the call";
            }
            else
            {
               EXPECT_EQ(going.wait_for(std::chrono::seconds(30)), std::future_status::ready)
                   << "a suspend does not wait for calls in flight";
            }
            answer = held.result(c.what);
            qvtest::finishedWithin(going, 60, "the power going");
         }
         c.after();
         EXPECT_EQ(answer, c.answer);
         way == kSuspend ? loader_->resume(deviceId_) : powerUp();
         close(s);
         aNewClientIsServed();
      }

      // A reset of another session, waiting for a call in flight when the power goes: the power
      // waits for the reset's end, which waits for the call.
      SCOPED_TRACE(way == kSuspend ? "reset, suspend" : "reset, power-down");
      const qvsim::SessionId caller = open();
      const qvsim::SessionId resetter = open();
      {
         qvtest::HeldCall held(
             [&] {
                return call(caller, "wexelTools_getTransferCount", {{"dmaChannel", 0}}).status;
             });
         ASSERT_TRUE(held.held());
         auto resetting = std::async(std::launch::async, [&] { return reset(resetter, 15); });
         ASSERT_TRUE(qvtest::eventually(
             [&] { return device_->getIOState() == nQVBRAL000::tDeviceCore::kIOStateSuspended; }));
         auto going = std::async(std::launch::async, [&]
                                 { way == kSuspend ? loader_->suspend(deviceId_) : powerDown(); });
         EXPECT_EQ(held.result("the call in flight"), 0);
         EXPECT_EQ(qvtest::finishedWithin(resetting, 60, "the reset"), 0);
         qvtest::finishedWithin(going, 60, "the power going");
      }
      EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateSuspended);
      way == kSuspend ? loader_->resume(deviceId_) : powerUp();
      close(caller);
      close(resetter);
      aNewClientIsServed();
   }
   aNewClientWorks();
}

// The board set up with a client's own subroutine package: a suspend and resume keep it; a
// power-up sets the board up without the parameters of the last reset, so the default package
// is back (the clients, whose sessions are gone, reset with their parameters again).
TEST_F(PowerDownRoadTest, APowerUpSetsTheBoardUpWithoutTheLastResetsParameters)
{
   const std::vector<uint64_t> words = {0x0000000000000001, 0x0000000000000002, 0x1D8FFF0300000000};
   const std::vector<uint32_t> ids = {0xBF901527, 0x486DE645, 0xCAFE0001};
   qv5917_driver::CustomResetParameters p = userPackage(words, ids, {0, 1, 2});
   p.ignoreBoardStartupFailure = 1;
   struct Case
   {
      const char* way;
      bool powerGoes;
      uint64_t subroutines;
      uint64_t firstWord;
   };
   const Case cases[] = {
       {"suspend and resume", false, ids.size(), words[0]},
       {"power-down and power-up", true, qv5917_driver::kDefaultSubroutineCount,
        board_->sequencer().ramWord(0)},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.way);
      ASSERT_EQ(reset(open(), 15, &p), 0);
      const qvsim::SessionId s = open();
      ASSERT_EQ(call(s, "brenic_getNumSubroutines").result(), ids.size());
      if (c.powerGoes)
      {
         powerDown();
         powerUp();
      }
      else
      {
         loader_->suspend(deviceId_);
         loader_->resume(deviceId_);
      }
      const qvsim::SessionId after = open();
      EXPECT_EQ(setupLevel(after), 15u);
      EXPECT_EQ(call(after, "brenic_getNumSubroutines").result(), c.subroutines);
      EXPECT_EQ(board_->sequencer().ramWord(0), c.firstWord);
      close(after);
      close(s);
   }
}

}  // namespace
}  // namespace board
