// Every call of the main interface through the whole road, table-driven over the generated
// call table: caller statuses, the unsupported calls, the IO-gate levels after resets to each
// level, and sessions made stale by a reset.
#include <map>
#include <string>

#include "board_fixture.h"

namespace board
{
namespace
{

// Sends the calls of the generated table through the loader and compares status, result and board
// access count with what the caller's status, the setup level and the session's state call for.
// The tests loop over mainCalls(), take a block from admissibleInputs() where an early argument
// check could answer first, and hand it to the fixture's call(). A reset that goes through makes
// the sessions opened before it stale, the issuing one included, so tests that reset open a new
// session for whatever must still work.
class CallsTest : public BoardTest
{
protected:
   // Inputs that pass the checks made before the gate, so that only the gate decides.
   Members admissibleInputs(const CallDescription& call)
   {
      const std::string name = label(call);
      if (name == "tavik_configureMeasureUnit")
      {
         // Zero means not placed yet: the first request places 64 zero bytes and later ones reuse
         // them, so a loop over the table does not fill user memory with copies.
         configurationAddress_ =
             configurationAddress_ != 0 ? configurationAddress_ : placeZeros(64);
         // Mode 1 is refused when byte 12 of the configuration is set, so the block has to stay
         // all zeros.
         return {{"mode", 1},
                 {"configurationAddress", configurationAddress_},
                 {"configurationSize", 64}};
      }
      if (name == "tavik_setAuxiliaryIoConfig")
      {
         configurationAddress_ =
             configurationAddress_ != 0 ? configurationAddress_ : placeZeros(64);
         // Shares the 64-byte block but declares only 32 bytes; a size of 33 is refused with
         // kInvalidParameter.
         return {{"configurationAddress", configurationAddress_}, {"configurationSize", 32}};
      }
      if (name == "tavik_getMeasurement")
      {
         // Mode 0, which an empty member list would send, is refused as an invalid selector.
         return {{"mode", 1}};
      }
      // Members not named are sent as zeros, which for dravk_reset means target level 0.
      return {};
   }

   // User-space address shared by the two configuration calls. Each test gets its own fixture
   // object, so it starts again at 0 and never points into an earlier test's memory.
   uint64_t configurationAddress_ = 0;
};

bool isReset(const CallDescription& call)
{
   return label(call) == "dravk_reset";
}

TEST_F(CallsTest, ACallerErrorComesBackUnchangedAndTheBoardIsNotTouched)
{
   const qvsim::SessionId session = open();
   for (const CallDescription* call : mainCalls())
   {
      SCOPED_TRACE(label(*call));
      // Taken anew for each call, so a board access is charged to the call named in the trace.
      const uint64_t accesses = boardAccesses();
      const Outcome outcome = this->call(session, *call, admissibleInputs(*call), kCallerError);
      EXPECT_EQ(outcome.ioctl, 0);
      // A call that is skipped still fills its whole output block.
      EXPECT_EQ(outcome.written, call->outSize);
      EXPECT_EQ(outcome.status, kCallerError);
      EXPECT_EQ(boardAccesses(), accesses);
   }
   // The loop also sent dravk_reset with target level 0; level 15 shows that the caller's error
   // kept it from running.
   EXPECT_EQ(setupLevel(session), 15u);
}

TEST_F(CallsTest, ACallerWarningLetsTheCallRun)
{
   const qvsim::SessionId session = open();
   for (const CallDescription* call : mainCalls())
   {
      if (isReset(*call) || label(*call) == "dravk_reserveResources")
      {
         continue;  // stateful: covered on their own
      }
      SCOPED_TRACE(label(*call));
      // The run without a warning is the yardstick, since some calls fail on this board with these
      // inputs.
      const int32_t plain = this->call(session, *call, admissibleInputs(*call)).status;
      const int32_t warned =
          this->call(session, *call, admissibleInputs(*call), kCallerWarning).status;
      // An error replaces the warning, anything else leaves it: plain -52002 stays -52002, plain 0
      // becomes 1074000123.
      EXPECT_EQ(warned, plain < 0 ? plain : kCallerWarning);
   }
   // The level query runs under a warning and keeps it.
   const Outcome level = call(session, "qv5917_getSetupLevel", {}, kCallerWarning);
   EXPECT_EQ(level.result(), 15u);
   EXPECT_EQ(level.status, kCallerWarning);
   // So does a reset: the board is set up again to the level asked for.
   EXPECT_EQ(call(session, "dravk_reset", {{"targetLevel", 15}}, kCallerWarning).status,
             kCallerWarning);
}

TEST_F(CallsTest, ForwardsWithoutAStatusAnswerUnderACallerError)
{
   const qvsim::SessionId session = open();
   // A count above 0 keeps the comparison of results below from being merely 0 against 0.
   ASSERT_GT(call(session, "arm_getNumberOfRegistrations").result(), 0u);
   for (const char* name :
        {"arm_getNumberOfRegistrations", "arm_getSizeOfRegistrationList",
         "deviceWindow_getNumberOfRegistrations", "storageMap_getNumberOfRegistrations",
         "qv5917_getSetupLevel", "drevantPXICooling_getCoolingMode",
         "pxiCooling_getRequestedCoolingMode", "tavik_getConnectedAccessory"})
   {
      SCOPED_TRACE(name);
      const Outcome plain = call(session, name);
      ASSERT_EQ(plain.status, 0);
      const Outcome failed = call(session, name, {}, kCallerError);
      EXPECT_EQ(failed.status, kCallerError);
      // The caller's error comes back as the status, yet the value is still delivered.
      EXPECT_EQ(failed.result(), plain.result());
   }
}

TEST_F(CallsTest, UnsupportedCallsAnswerBeforeAnyGate)
{
   // Both sessions are opened before the reset, so the one that did not issue it becomes stale
   // too.
   const qvsim::SessionId stale = open();
   const qvsim::SessionId resetter = open();
   auto expectUnsupported = [&](qvsim::SessionId session, const char* when)
   {
      for (const CallDescription* call : mainCalls())
      {
         if (!isUnsupported(*call))
         {
            continue;
         }
         SCOPED_TRACE(label(*call) + " " + when);
         const uint64_t accesses = boardAccesses();
         const Outcome outcome = this->call(session, *call);
         EXPECT_EQ(outcome.status, kNotSupportedByBoard);
         EXPECT_EQ(outcome.result(), 0u);
         EXPECT_EQ(boardAccesses(), accesses);
      }
   };
   int unsupported = 0;
   for (const CallDescription* call : mainCalls())
   {
      unsupported += isUnsupported(*call) ? 1 : 0;
   }
   // Pins the number of unsupported calls, so the loops in expectUnsupported cannot pass by
   // finding none.
   EXPECT_EQ(unsupported, 13);
   expectUnsupported(stale, "fresh");
   ASSERT_EQ(reset(resetter, 15), 0);
   expectUnsupported(stale, "stale");
   // Proves that the session really was stale while the unsupported calls kept giving their own
   // answer.
   EXPECT_EQ(call(stale, "qv5917_getSetupLevel").status, kSessionInvalid);
   // Removed: IO is stopped, every gate refuses.
   const qvsim::SessionId open_ = open();
   loader_->remove(deviceId_);
   expectUnsupported(open_, "stopped");
   EXPECT_EQ(call(open_, "qv5917_getSetupLevel").status, kIOStopped);
}

TEST_F(CallsTest, ResetToSixteenIsRefusedAndChangesNothing)
{
   const qvsim::SessionId session = open();
   EXPECT_EQ(reset(session, 16), kInvalidParameter);
   // Read as a signed number this would be -1 and slip under an upper bound of 15.
   EXPECT_EQ(reset(session, 0xFFFFFFFF), kInvalidParameter);
   const Outcome level = call(session, "qv5917_getSetupLevel");
   EXPECT_EQ(level.status, 0);  // the session is still valid: no reset happened
   EXPECT_EQ(level.result(), 15u);
}

TEST_F(CallsTest, AfterAResetToEachLevelEveryCallAboveItAnswersTheStopStatus)
{
   for (uint32_t target = 0; target <= 15; ++target)
   {
      SCOPED_TRACE("reset to " + std::to_string(target));
      const qvsim::SessionId resetter = open();
      // Stopping below level 15 is reported as kSetupLevelReached even though the reset did what
      // was asked.
      ASSERT_EQ(reset(resetter, target), target < 15 ? kSetupLevelReached : 0);
      close(resetter);
      const qvsim::SessionId session = open();
      ASSERT_EQ(setupLevel(session), target);
      for (const CallDescription* call : mainCalls())
      {
         // Unsupported calls answer before the gate, and a reset would change the level being
         // tested.
         if (isUnsupported(*call) || isReset(*call))
         {
            continue;
         }
         SCOPED_TRACE(label(*call));
         const Outcome outcome = this->call(session, *call, admissibleInputs(*call));
         EXPECT_EQ(outcome.ioctl, 0);
         // With target 9, a call of level 10 is stopped and a call of level 9 gets through.
         if (static_cast<uint32_t>(call->level) > target)
         {
            EXPECT_EQ(outcome.status, kSetupLevelReached);
            // The accessory query is the exception: when the gate refuses it, its result is 1, not
            // 0.
            EXPECT_EQ(outcome.result(), label(*call) == "tavik_getConnectedAccessory" ? 1u : 0u);
         }
         else
         {
            // A call that is let through may still fail for its own reasons, so only the gate's
            // status is ruled out.
            EXPECT_NE(outcome.status, kSetupLevelReached);
         }
      }
      close(session);
   }
}

TEST_F(CallsTest, AStaleSessionIsRefusedByEveryGate)
{
   const qvsim::SessionId stale = open();
   const qvsim::SessionId fresh = open();
   ASSERT_EQ(reset(fresh, 15), 0);
   for (const CallDescription* call : mainCalls())
   {
      // dravk_reset is not skipped here: on a stale session it has to be refused like the rest.
      if (isUnsupported(*call))
      {
         continue;
      }
      SCOPED_TRACE(label(*call));
      const Outcome outcome = this->call(stale, *call, admissibleInputs(*call));
      EXPECT_EQ(outcome.status, kSessionInvalid);
      EXPECT_EQ(outcome.result(), label(*call) == "tavik_getConnectedAccessory" ? 1u : 0u);
   }
   // The session that issued the reset is stale as well; a new one works.
   EXPECT_EQ(call(fresh, "qv5917_getSetupLevel").status, kSessionInvalid);
   // Had the stale dravk_reset run, its zero target would have left the board at level 0.
   EXPECT_EQ(setupLevel(open()), 15u);
}

}  // namespace
}  // namespace board
