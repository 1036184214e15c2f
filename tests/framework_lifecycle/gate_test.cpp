// IO gates: the order of their checks (IO state, then session validity, then setup level),
// that a refused gate still ends its IO, and that a fatal status on entry does nothing.

#include <vector>

#include <dravk_Utilities/ioGate/AutoIOGate.h>
#include <dravk_Utilities/ioGate/IOGate.h>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

using Gate = dravk::AutoIOGate<Level, TestSession>;

// A sentry that records that it ran and admits everything.
class RecordingSentry : public dravk::IOGateSentryInterface
{
public:
   explicit RecordingSentry(std::vector<int>& log, int id) : log_(log), id_(id) {}
   void onEnterIOGate(tStatus& status) override { log_.push_back(id_); }

private:
   std::vector<int>& log_;
   int id_;
};

class GateTest : public LifecycleTest
{
protected:
   void SetUp() override
   {
      LifecycleTest::SetUp();
      addBoard();
      tStatus status;
      session_ = new (status, true) TestSession(device_, device_->mainInterface(), status);
      ASSERT_TRUE(status.isSuccess());
   }
   void TearDown() override
   {
      delete session_;
      LifecycleTest::TearDown();
   }

   // Resets the device (without a session) to level; sessions made before are stale then.
   void resetTo(uint32_t level)
   {
      tStatus status;
      device_->reset(nQVBRAL000::tEventDescriptor(), level, nullptr, status);
   }

   TestSession* session_ = nullptr;
};

struct GateCase
{
   const char* name;
   bool stopped;         // IO stopped
   bool staleSession;    // the session was opened before a reset
   uint32_t resetLevel;  // level set up before the gate
   uint32_t required;    // level the gate needs
   int64_t code;         // the gate's status
};

class GateOrderTest : public GateTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(GateOrderTest, ChecksIOStateThenValidityThenLevel)
{
   const GateCase& c = GetParam();
   TestSession* session = session_;
   TestSession* fresh = nullptr;
   resetTo(c.resetLevel);
   if (!c.staleSession)
   {
      tStatus status;
      fresh = new (status, true) TestSession(device_, device_->mainInterface(), status);
      session = fresh;
   }
   if (c.stopped)
   {
      device_->suspendIOProcessing(nQVBRAL000::tEventDescriptor(),
                                   nQVBRAL000::tDeviceCore::kSuspendReasonRemove, false);
   }
   const uint32_t ioBefore = device_->getIOCount();
   {
      tStatus status;
      Gate gate(*device_, session, device_->getSetupTracker(), Level::fromValue(c.required),
                status);
      EXPECT_EQ(status.getCode(), c.code);
      // Once admitted, the call counts as one IO even when a sentry refused it.
      EXPECT_EQ(gate.isEntered(), !c.stopped);
      EXPECT_EQ(device_->getIOCount(), ioBefore + (c.stopped ? 0 : 1));
      EXPECT_EQ(session->getSessionIOCount(), c.stopped ? 0u : 1u);
   }
   EXPECT_EQ(device_->getIOCount(), ioBefore);
   EXPECT_EQ(session->getSessionIOCount(), 0u);
   if (c.stopped)
   {
      device_->resumeIOProcessing(nQVBRAL000::tEventDescriptor());
   }
   delete fresh;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateOrderTest,
    ::testing::Values(GateCase{"Admitted", false, false, 15, 15, 0},
                      GateCase{"StoppedBeforeStale", true, true, 12, 15, -52022},
                      GateCase{"StaleBeforeLevel", false, true, 12, 15, kSessionInvalid},
                      GateCase{"StaleAtLevelZero", false, true, 15, 0, kSessionInvalid},
                      GateCase{"LevelTooLow", false, false, 12, 13, -52010},
                      GateCase{"LevelReached", false, false, 12, 12, 0},
                      GateCase{"LevelZeroAfterResetToZero", false, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(GateTest, AStoppedDeviceRunsNoSentry)
{
   std::vector<int> log;
   RecordingSentry first(log, 1);
   RecordingSentry second(log, 2);
   tStatus status;
   {
      dravk::IOGate gate(device_, session_);
      gate.addSentry(&first, status);
      gate.addSentry(&second, status);
      gate.enter(status);
      EXPECT_EQ(log, (std::vector<int>{1, 2}));
      gate.leave();
   }
   device_->suspendIOProcessing(nQVBRAL000::tEventDescriptor(),
                                nQVBRAL000::tDeviceCore::kSuspendReasonRemove, false);
   log.clear();
   {
      dravk::IOGate gate(device_, session_);
      gate.addSentry(&first, status);
      gate.addSentry(&second, status);
      gate.enter(status);
      EXPECT_EQ(status.getCode(), -52022);
      EXPECT_FALSE(gate.isEntered());
      gate.leave();
   }
   EXPECT_TRUE(log.empty());
   EXPECT_EQ(device_->getIOCount(), 0u);
   device_->resumeIOProcessing(nQVBRAL000::tEventDescriptor());
}

TEST_F(GateTest, AFatalStatusOnEntryDoesNothing)
{
   tStatus status;
   QV_SET_STATUS(status, -52005);
   {
      Gate gate(*device_, session_, device_->getSetupTracker(), Level::kNothingSetUp, status);
      EXPECT_FALSE(gate.isEntered());
      EXPECT_EQ(device_->getIOCount(), 0u);
   }
   EXPECT_EQ(status.getCode(), -52005);
   EXPECT_EQ(device_->getIOCount(), 0u);
}

// A gate holds its sentries inline: a gated call needs no memory, and a sentry beyond the
// gate's room is refused before any IO begins.
TEST_F(GateTest, AGateNeedsNoMemoryAndRefusesASentryBeyondItsRoomWithoutBeginningIO)
{
   {
      tStatus status;
      qvsim::faults::failAlways("malloc");
      Gate gate(*device_, session_, device_->getSetupTracker(), Level::kNothingSetUp, status);
      EXPECT_TRUE(gate.isEntered());
      EXPECT_EQ(status.getCode(), 0);
      qvsim::faults::clearAll();
   }
   std::vector<int> log;
   RecordingSentry first(log, 1), second(log, 2), third(log, 3);
   tStatus status;
   {
      dravk::IOGate gate(device_, session_);
      gate.addSentry(&first, status);
      gate.addSentry(&second, status);
      gate.addSentry(&third, status);
      gate.enter(status);
      EXPECT_FALSE(gate.isEntered());
      gate.leave();
   }
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_TRUE(log.empty());
   EXPECT_EQ(device_->getIOCount(), 0u);
}

}  // namespace
}  // namespace lifecycle
