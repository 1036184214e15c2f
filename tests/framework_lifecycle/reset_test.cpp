// Resets of the device template: tear-down and set-up to a chosen level with sessions open,
// session invalidation, the drain of calls in flight, the reset block, and a removal or a
// stop that meets a reset.

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

using namespace std::chrono_literals;

constexpr int32_t kOXMSetupLevelReached = -51104;  // -52010 at the kernel layer
constexpr int32_t kOXMUnlisted = -51001;           // every code without an entry

class ResetTest : public LifecycleTest
{
protected:
   int count(const std::string& event)
   {
      const std::vector<std::string> seen = events();
      return static_cast<int>(std::count(seen.begin(), seen.end(), event));
   }
};

struct ResetCase
{
   uint32_t level;
   int32_t result;       // of the reset call, at the kernel layer
   int64_t trackerCode;  // the tracker's status afterwards
};

class ResetToLevelTest : public ResetTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(ResetToLevelTest, InvalidatesEverySessionAndSetsUpToTheLevel)
{
   const ResetCase& c = GetParam();
   addBoard();
   const qvsim::SessionId resetter = open();
   const qvsim::SessionId other = open();
   ASSERT_EQ(reserve(resetter, 1), 0);
   CountingCleanup undo;
   tStatus addStatus;
   sessionOf(other)->cleanupList().add(&undo, addStatus);
   ASSERT_TRUE(addStatus.isSuccess());
   clearEvents();

   EXPECT_EQ(reset(resetter, c.level), c.result);
   EXPECT_EQ(device_->getCurrentSetupLevel(), static_cast<int>(c.level));
   EXPECT_EQ(device_->getSetupTracker().getStatus().getCode(), c.trackerCode);
   EXPECT_EQ(device_->helper() == nullptr, c.level == 0);
   EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateRunning);
   EXPECT_EQ(device_->getIOCount(), 0u);
   // The tear-down ran every open session's list once: the reservation went back.
   EXPECT_EQ(undo.runs, 1);
   EXPECT_EQ(device_->reservations().getReservedMask(), 0u);
   EXPECT_EQ(count("teardown"), 1);

   // Every session opened before the reset is refused, the resetting one included, even at
   // level 0 and for a second reset.
   for (qvsim::SessionId stale : {resetter, other})
   {
      EXPECT_FALSE(sessionOf(stale)->isValid());
      EXPECT_EQ(atLevel(stale, 0), kOXMUnlisted);
      EXPECT_EQ(lastCallCode(), kSessionInvalid);
   }
   EXPECT_EQ(reset(other, 15), kOXMUnlisted);
   EXPECT_EQ(lastCallCode(), kSessionInvalid);

   // A new session works at the level reached and is refused above it with the code that
   // stopped set-up.
   const qvsim::SessionId fresh = open();
   EXPECT_EQ(setupLevel(fresh), c.level);
   EXPECT_EQ(atLevel(fresh, c.level), 0);
   if (c.level < Level::highest())
   {
      EXPECT_EQ(atLevel(fresh, c.level + 1), kOXMSetupLevelReached);
      EXPECT_EQ(lastCallCode(), nQVBRALS100::kStatusSetupLevelReached);
   }
   else
   {
      EXPECT_EQ(reserve(fresh, 1), 0);
   }

   // Closing a stale session runs none of its undo actions again.
   close(resetter);
   close(other);
   EXPECT_EQ(undo.runs, 1);
   EXPECT_EQ(device_->reservations().getReservedMask(), c.level == 15 ? 1u : 0u);
   close(fresh);
   EXPECT_EQ(device_->reservations().getReservedMask(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, ResetToLevelTest,
                         ::testing::Values(ResetCase{0, kOXMSetupLevelReached, -52010},
                                           ResetCase{14, kOXMSetupLevelReached, -52010},
                                           ResetCase{15, 0, 0}),
                         [](const ::testing::TestParamInfo<ResetCase>& info)
                         { return "Level" + std::to_string(info.param.level); });

TEST_F(ResetTest, AValidSessionClosedWithoutAResetRunsItsList)
{
   addBoard();
   const qvsim::SessionId session = open();
   ASSERT_EQ(reserve(session, 1), 0);
   EXPECT_EQ(reserve(open(), 1), kOXMUnlisted);
   EXPECT_EQ(lastCallCode(), kAlreadyReserved);
   close(session);
   EXPECT_EQ(device_->reservations().getReservedMask(), 0u);
}

// A reset waits until the calls in flight have ended; calls and opens that arrive meanwhile
// wait and then go on (the calls of old sessions are then refused as stale).
TEST_F(ResetTest, WaitsForCallsInFlightAndHoldsNewOnesBack)
{
   addBoard();
   const qvsim::SessionId holder = open();
   const qvsim::SessionId resetter = open();
   auto held = std::async(std::launch::async,
                          [&]
                          {
                             const uint8_t none = 0;
                             return loader_->call(holder, kCallHold, &none, 0, 0).status;
                          });
   ASSERT_TRUE(waitForHeldCalls(1));
   auto resetResult = std::async(std::launch::async, [&] { return reset(resetter, 14); });
   while (device_->getIOState() != nQVBRAL000::tDeviceCore::kIOStateSuspended)
   {
      std::this_thread::sleep_for(1ms);
   }
   auto lateCall = std::async(std::launch::async,
                              [&]
                              {
                                 const int32_t result = atLevel(holder, 0);
                                 return std::make_pair(result, lastCallCode());
                              });
   qvsim::SessionId lateSession = 0;
   auto lateOpen =
       std::async(std::launch::async, [&] { return loader_->open(deviceId_, &lateSession); });

   EXPECT_EQ(resetResult.wait_for(100ms), std::future_status::timeout);
   EXPECT_EQ(lateOpen.wait_for(0ms), std::future_status::timeout);
   EXPECT_EQ(count("teardown"), 0);
   EXPECT_EQ(device_->getIOCount(), 2u);  // the held call and the reset

   releaseHolds();
   EXPECT_EQ(held.get(), 0);
   EXPECT_EQ(resetResult.get(), kOXMSetupLevelReached);
   EXPECT_EQ(count("teardown"), 1);
   EXPECT_EQ(lateOpen.get(), 0);
   EXPECT_TRUE(sessionOf(lateSession)->isValid());
   const auto late = lateCall.get();
   EXPECT_EQ(late.first, kOXMUnlisted);
   EXPECT_EQ(late.second, kSessionInvalid);
   EXPECT_EQ(setupLevel(lateSession), 14u);
   close(holder);
   close(resetter);
   close(lateSession);
}

TEST_F(ResetTest, TheResetBlockReachesTheSetUpWhole)
{
   addBoard();
   const qvsim::SessionId session = open();
   ResetParameters block;
   for (uint32_t i = 0; i < 12; ++i)
   {
      block.words[i] = 0x0101010101010101ull * (i + 1);
   }
   const uint64_t address = loader_->sessionSpace(session)->place(&block, sizeof(block));
   EXPECT_EQ(reset(session, 15, address), 0);
   EXPECT_TRUE(device_->lastSetUpHadParameters());
   EXPECT_EQ(std::memcmp(&device_->lastParameters(), &block, sizeof(block)), 0);

   const qvsim::SessionId fresh = open();
   EXPECT_EQ(reset(fresh, 15), 0);
   EXPECT_FALSE(device_->lastSetUpHadParameters());
   close(session);
   close(fresh);
}

TEST_F(ResetTest, AnUnreadableResetBlockLeavesTheDeviceAtLevelZero)
{
   addBoard();
   const qvsim::SessionId session = open();
   qvsim::UserSpace* space = loader_->sessionSpace(session);
   const uint64_t address = space->map(4096);
   space->unmap(address);
   clearEvents();
   const int32_t result = reset(session, 15, address + 8);
   EXPECT_NE(result, 0);
   EXPECT_EQ(lastCallCode(), device_->getSetupTracker().getStatus().getCode());
   EXPECT_TRUE(device_->getSetupTracker().isFatal());
   EXPECT_EQ(device_->getCurrentSetupLevel(), 0);
   EXPECT_EQ(device_->helper(), nullptr);
   EXPECT_EQ(count("setUp:15"), 0);  // no hook ran

   const qvsim::SessionId fresh = open();
   EXPECT_EQ(setupLevel(fresh), 0u);
   EXPECT_NE(atLevel(fresh, 1), 0);
   EXPECT_EQ(lastCallCode(), device_->getSetupTracker().getStatus().getCode());
   close(session);
   close(fresh);
}

// A stop that arrives while a reset runs must not be undone by the reset: IO stays stopped,
// and the device can still be removed.
TEST_F(ResetTest, AStopDuringAResetIsNotUndone)
{
   addBoard();
   const qvsim::SessionId session = open();
   config().beforeSetUp = [](TestDevice& device, Level::type)
   {
      device.suspendIOProcessing(nQVBRAL000::tEventDescriptor(),
                                 nQVBRAL000::tDeviceCore::kSuspendReasonRemove, false);
   };
   reset(session, 15);
   config().beforeSetUp = nullptr;
   EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateStopped);
   EXPECT_EQ(count("resume"), 0);
   qvsim::SessionId refused = 0;
   EXPECT_EQ(loader_->open(deviceId_, &refused), kOXMUnlisted);  // -52022
   close(session);
   loader_->remove(deviceId_);
   EXPECT_TRUE(loader_->deviceDeleted(deviceId_));
}

// A removal that arrives during a reset waits for the reset and then stops the device for
// good; its suspend hook sees the helper the reset built, never one half replaced.
TEST_F(ResetTest, ARemovalDuringAResetIsNotUndone)
{
   addBoard();
   const qvsim::SessionId holder = open();
   const qvsim::SessionId resetter = open();
   auto held = std::async(std::launch::async,
                          [&]
                          {
                             const uint8_t none = 0;
                             return loader_->call(holder, kCallHold, &none, 0, 0).status;
                          });
   ASSERT_TRUE(waitForHeldCalls(1));
   auto resetResult = std::async(std::launch::async, [&] { return reset(resetter, 15); });
   while (device_->getIOState() != nQVBRAL000::tDeviceCore::kIOStateSuspended)
   {
      std::this_thread::sleep_for(1ms);
   }
   clearEvents();
   device_->suspendHookSawLevels.clear();
   auto removal = std::async(std::launch::async, [&] { loader_->remove(deviceId_); });
   EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout);
   releaseHolds();
   EXPECT_EQ(held.get(), 0);
   EXPECT_EQ(resetResult.get(), 0);
   removal.get();

   EXPECT_EQ(device_->getPnPState(), nQVBRAL000::tDeviceCore::kPnPStateNotPresent);
   EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateStopped);
   const std::vector<std::string> seen = events();
   const auto setUp = std::find(seen.begin(), seen.end(), "setUp:15");
   const auto stopSuspend = std::find(seen.begin(), seen.end(), "suspend:1");
   ASSERT_NE(setUp, seen.end());
   ASSERT_NE(stopSuspend, seen.end());
   EXPECT_LT(setUp - seen.begin(), stopSuspend - seen.begin());
   EXPECT_EQ(std::count(seen.begin(), seen.end(), "teardown"), 2);  // the reset's, the stop's
   const auto lastTeardown = std::find(seen.rbegin(), seen.rend(), "teardown");
   EXPECT_GT(seen.rend() - lastTeardown - 1, stopSuspend - seen.begin());
   ASSERT_EQ(device_->suspendHookSawLevels.size(), 1u);
   EXPECT_EQ(device_->suspendHookSawLevels[0], 15);
   EXPECT_EQ(atLevel(holder, 0), kOXMUnlisted);
   EXPECT_EQ(lastCallCode(), nQVBRALS100::kStatusIOStopped);
   close(holder);
   close(resetter);
   EXPECT_TRUE(loader_->deviceDeleted(deviceId_));
}

}  // namespace
}  // namespace lifecycle
