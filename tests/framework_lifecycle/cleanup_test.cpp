/*
 * Drives the composites, checkers, verifiers and time-out handler of two libraries, dravk and
 * yelt, with small fakes and compares the outcome with expected traces and codes. Each action or
 * checker that runs appends its name to one shared string, so run order is read from that string
 * and the reported error from the status passed in. The fixture empties the string before each
 * test, and a test with several runs clears it in between. The lists are given pointers to objects
 * owned by the test, so those objects have to outlive the runs that reach them.
 */
#include <optional>
// Cleanup composites (last to first, every action with its own status, the first error kept),
// hardware-state checker chains (the first problem stops the chain), the utility library's
// forms, the register verifier and the time-out handler that consults a checker.

#include <functional>
#include <string>
#include <vector>

#include <dravk_Utilities/checkHardwareStateTimeoutHandler/CheckHardwareStateTimeoutHandler.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationSession.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <dravk_Utilities/invalidatableSession/ResetInvalidatableSession.h>
#include <dravk_Utilities/simpleRegisterVerifier/SimpleRegisterVerifier.h>
#include <yelt/cleanupOperation/CleanupOperationComposite.h>
#include <yelt/hardwareStateChecker/HardwareStateCheckerCollection.h>
#include <yelt/poller/Poller.h>

#include <qvsim/clock.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;

// Shared by the action and checker fakes, which only append. A test that runs a second list must
// clear it first, or the names of both runs join up.
std::string trace;

// An undo action of either library that appends its name to the trace and reports code.
template <class Interface>
class Action : public Interface
{
public:
   // The name is kept as a pointer, so it must outlive the action; string literals do. A code of 0
   // means the action reports nothing.
   Action(const char* name, int32_t code = 0) : name_(name), code_(code) {}
   // Does not look at the incoming status, so whether an action runs is decided by the composite
   // alone. That lets a test tell a composite that stops on a fatal status from one that carries
   // on.
   void cleanup(tStatus& status) override
   {
      trace += name_;
      // Most actions have no hook, and calling an empty std::function would throw. The hook runs
      // after the name is recorded and before the code is set, while the composite is still in its
      // walk.
      if (then_)
      {
         then_();
      }
      if (code_ != 0)
      {
         QV_SET_STATUS(status, code_);
      }
   }
   // Public and set after construction, because a hook may capture the composite and the other
   // actions by reference.
   std::function<void()> then_;

private:
   const char* name_;
   int32_t code_;
};

using DravkAction = Action<dravk::CleanupOperationInterface>;
using YeltAction = Action<yelt::CleanupOperationInterface>;

// Unlike the action fake, a checker returns on a fatal status before it records its name. A name
// absent from the trace therefore means that the chain stopped or that the checker itself declined
// to run.
template <class Interface>
class Checker : public Interface
{
public:
   Checker(const char* name, int32_t code = 0) : name_(name), code_(code) {}
   void checkHardwareState(tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      trace += name_;
      if (code_ != 0)
      {
         QV_SET_STATUS(status, code_);
      }
   }

private:
   const char* name_;
   int32_t code_;
};

class CleanupTest : public qvtest::KernelHeapTest
{
protected:
   // The base set-up goes first; the trace is cleared here because it outlives each test's fixture
   // object.
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      trace.clear();
   }
};

// ---------------------------------------------------------------- cleanup composites

struct CompositeCase
{
   const char* name;
   // Zero leaves the status untouched, a positive value is a warning and a negative one an error.
   int64_t incoming;  // the caller's status before the run
   int32_t bCode;     // what B reports
   const char* runs;  // actions run, in order
   // Used only when incoming is not negative; otherwise the incoming code itself is expected to
   // survive.
   int64_t result;
};

class CompositeRunTest : public CleanupTest, public ::testing::WithParamInterface<CompositeCase>
{
};

// A, B, C added in that order run C, B, A; a failure does not stop the others and the first
// error is reported. A fatal status on entry stops the guarded composite but not the
// utility library's one.
TEST_P(CompositeRunTest, RunsLastToFirst)
{
   const CompositeCase& c = GetParam();
   tStatus status;
   // Made for two entries but given three, so the third add also exercises growth.
   dravk::CleanupOperationComposite composite(2, status);
   // A always fails with -1 but runs last. If B reports -1074100002, that code comes first and is
   // kept; if B reports 0, A's -1 is the result.
   DravkAction a("A", -1), b("B", c.bCode), cc("C");
   composite.add(&a, status);
   composite.add(&b, status);
   composite.add(&cc, status);
   ASSERT_TRUE(status.isSuccess());
   tStatus runStatus;
   if (c.incoming != 0)
   {
      QV_SET_STATUS(runStatus, c.incoming);
   }
   composite.cleanup(runStatus);
   // With -52005 coming in, nothing runs and -52005 stays. With the warning 5, all three run and
   // A's -1 replaces the warning.
   EXPECT_EQ(trace, c.incoming < 0 ? "" : c.runs);
   EXPECT_EQ(runStatus.getCode(), c.incoming < 0 ? c.incoming : c.result);
   EXPECT_EQ(composite.size(), 3u);  // the list stays

   trace.clear();
   yelt::CleanupOperationComposite utility;
   YeltAction ya("A", -1), yb("B", c.bCode), yc("C");
   utility.add(&ya, status);
   utility.add(&yb, status);
   utility.add(&yc, status);
   tStatus utilityStatus;
   if (c.incoming != 0)
   {
      QV_SET_STATUS(utilityStatus, c.incoming);
   }
   utility.cleanup(utilityStatus);
   // No exception for a fatal status here: with -52005 coming in the trace is still CBA, yet the
   // code stays -52005 although B and A fail too.
   EXPECT_EQ(trace, c.runs);
   EXPECT_EQ(utilityStatus.getCode(), c.incoming < 0 ? c.incoming : c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeRunTest,
    ::testing::Values(CompositeCase{"BFails", 0, -1074100002, "CBA", -1074100002},
                      CompositeCase{"OnlyTheLastFails", 0, 0, "CBA", -1},
                      CompositeCase{"AWarningComesIn", 5, 0, "CBA", -1},
                      CompositeCase{"AnErrorComesIn", -52005, -1074100002, "CBA", 0}),
    [](const ::testing::TestParamInfo<CompositeCase>& info)
    { return std::string(info.param.name); });

TEST_F(CleanupTest, RemoveTakesTheFirstCopyHereAndTheLastThere)
{
   tStatus status;
   dravk::CleanupOperationComposite composite(4, status);
   DravkAction a("A"), b("B");
   composite.add(&a, status);
   composite.add(&b, status);
   composite.add(&a, status);
   // The list is A, B, A. Dropping the first A leaves B, A, which runs backwards as AB; dropping
   // the last would leave A, B and give BA.
   composite.remove(&a, status);
   composite.cleanup(status);
   EXPECT_EQ(trace, "AB");  // B, A left: the first A went
   composite.remove(&b, status);
   // B is already gone, so this second removal reports -52006 and leaves the remaining A in place.
   composite.remove(&b, status);
   EXPECT_EQ(status.getCode(), -52006);
   EXPECT_EQ(composite.size(), 1u);

   trace.clear();
   yelt::CleanupOperationComposite utility;
   YeltAction ya("A"), yb("B");
   tStatus utilityStatus;
   utility.add(&ya, utilityStatus);
   utility.add(&yb, utilityStatus);
   utility.add(&ya, utilityStatus);
   utility.remove(&ya, utilityStatus);
   utility.cleanup(utilityStatus);
   EXPECT_EQ(trace, "BA");  // A, B left: the last A went
   utility.remove(&yb, utilityStatus);
   utility.remove(&yb, utilityStatus);
   EXPECT_EQ(utilityStatus.getCode(), -52006);
}

TEST_F(CleanupTest, ANestedCompositeRunsAsAUnitInItsOwnOrder)
{
   tStatus status;
   dravk::CleanupOperationComposite outer(2, status);
   dravk::CleanupOperationComposite inner(2, status);
   DravkAction a("A"), x("x"), y("y"), b("B");
   inner.add(&x, status);
   inner.add(&y, status);
   outer.add(&a, status);
   // The inner composite is added like any other action. Backwards, the outer list gives B, then
   // the inner one (y before x), then A.
   outer.add(&inner, status);
   outer.add(&b, status);
   outer.cleanup(status);
   EXPECT_EQ(trace, "ByxA");
   EXPECT_TRUE(status.isSuccess());
}

// An action may remove itself, or an action not yet run, or add one, while its composite
// runs it: the walk stays intact, removed actions are not run, added ones wait for the next
// run, and the list is closed up afterwards.
TEST_F(CleanupTest, ActionsMayChangeTheCompositeThatRunsThem)
{
   tStatus status;
   dravk::CleanupOperationComposite composite(1, status);
   DravkAction a("A"), b("B"), c("C"), d("D"), late("L");
   for (DravkAction* action : {&a, &b, &c, &d})
   {
      composite.add(action, status);
   }
   d.then_ = [&]
   {
      // A status of its own keeps errors from these list changes apart from the status the running
      // cleanup is using.
      tStatus s;
      composite.remove(&d, s);  // itself
      composite.add(&late, s);  // grows the list under the walk
      EXPECT_TRUE(s.isSuccess());
   };
   c.then_ = [&]
   {
      tStatus s;
      composite.remove(&b, s);  // one not yet run
      composite.remove(&c, s);
      EXPECT_TRUE(s.isSuccess());
   };
   composite.cleanup(status);
   // From A, B, C, D: D runs, removes itself and adds L; C runs, removes B and itself; B is
   // skipped and A runs. A and L are left, so the next run gives LA.
   EXPECT_EQ(trace, "DCA");
   EXPECT_EQ(composite.size(), 2u);
   EXPECT_TRUE(composite.contains(&a));
   EXPECT_TRUE(composite.contains(&late));
   EXPECT_FALSE(composite.contains(&b));
   trace.clear();
   d.then_ = nullptr;
   c.then_ = nullptr;
   composite.cleanup(status);
   EXPECT_EQ(trace, "LA");

   trace.clear();
   yelt::CleanupOperationComposite utility;
   YeltAction ya("A"), yb("B"), yc("C");
   for (YeltAction* action : {&ya, &yb, &yc})
   {
      utility.add(action, status);
   }
   yc.then_ = [&]
   {
      tStatus s;
      utility.remove(&yc, s);
      utility.remove(&yb, s);
   };
   utility.cleanup(status);
   // C removes itself and B, so the walk goes on to A, which is the one entry left.
   EXPECT_EQ(trace, "CA");
   EXPECT_EQ(utility.size(), 1u);
}

TEST_F(CleanupTest, ACompositeThatCannotGrowReportsAndKeepsItsList)
{
   tStatus status;
   // With room for no entries, the first add has to allocate, which is where the injected failure
   // strikes.
   dravk::CleanupOperationComposite composite(0, status);
   DravkAction a("A");
   {
      // The inner block ends the fault right after the add, so later allocations are unaffected.
      qvsim::faults::ScopedFault noMemory("malloc", 1);
      composite.add(&a, status);
   }
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_EQ(composite.size(), 0u);
   tStatus huge;
   // At eight bytes per pointer, 2^61 entries need 2^64 bytes, which wraps to 0 in 64-bit
   // arithmetic. The constructor must report -52000 rather than accept the wrapped size.
   dravk::CleanupOperationComposite tooBig(uint64_t(1) << 61, huge);
   EXPECT_EQ(huge.getCode(), -52000);
}

TEST_F(CleanupTest, ACompositeWithoutItsMutexRefusesAddsAndRunsNothing)
{
   tStatus status;
   // Held in an optional so that the fault can be ended by reset() while the composite stays in
   // scope.
   std::optional<qvsim::faults::ScopedFault> noMutex(std::in_place, "createMutex", 1);
   dravk::CleanupOperationComposite composite(4, status);
   noMutex.reset();
   EXPECT_EQ(status.getCode(), -52000);
   DravkAction a("A");
   // Each call gets a fresh status, since the constructor's error would otherwise hide what the
   // call itself reports.
   tStatus addStatus;
   composite.add(&a, addStatus);
   EXPECT_EQ(addStatus.getCode(), -52000);
   tStatus removeStatus;
   composite.remove(&a, removeStatus);
   EXPECT_EQ(removeStatus.getCode(), -52000);
   EXPECT_FALSE(composite.contains(&a));
   EXPECT_EQ(composite.size(), 0u);
   tStatus runStatus;
   composite.cleanup(runStatus);
   composite.clear();
   // Unlike add and remove, a run without the mutex leaves a clean status clean.
   EXPECT_EQ(runStatus.getCode(), 0);
   EXPECT_EQ(trace, "");
}

// The cleanup part of a session runs its list at close only while the session is valid.
TEST_F(CleanupTest, ASessionRunsItsListAtCloseOnlyWhileValid)
{
   alignas(4) volatile uint32_t resets = 0;
   for (bool resetMeanwhile : {false, true})
   {
      trace.clear();
      dravk::ResetInvalidatableSession validity(&resets, -1074097799);
      // Declared outside the inner block, so the action is still alive when the session's
      // destructor runs the list.
      DravkAction a("A");
      {
         tStatus status;
         dravk::CleanupOperationSession session(20, &validity, status);
         session.getCleanupOperationComposite().add(&a, status);
         if (resetMeanwhile)
         {
            // Moves the counter after the session was opened, so the session is no longer valid
            // when the block closes it.
            resets = resets + 1;
         }
      }
      EXPECT_EQ(trace, resetMeanwhile ? "" : "A");
      tStatus check;
      validity.checkValid(check);
      EXPECT_EQ(check.getCode(), resetMeanwhile ? -1074097799 : 0);
      // Makes the object valid again in both passes, including the one where the counter moved.
      validity.revalidate();
      EXPECT_TRUE(validity.isValid());
   }
}

// ---------------------------------------------------------------- checkers

TEST_F(CleanupTest, CheckersShareOneStatusAndStopAtTheFirstProblem)
{
   tStatus status;
   dravk::HardwareStateCheckerComposite composite(2, status);
   Checker<dravk::HardwareStateCheckerInterface> ok("o"), first("1", -1074116995),
       second("2", -1074116996);
   composite.add(&ok, status);
   composite.add(&first, status);
   composite.add(&second, status);
   composite.checkHardwareState(status);
   // The first checker passes and the second sets -1074116995, so the third leaves no name.
   EXPECT_EQ(trace, "o1");
   EXPECT_EQ(status.getCode(), -1074116995);

   trace.clear();
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   composite.checkHardwareState(fatal);
   EXPECT_EQ(trace, "");
   // The assignment is evaluated first and yields the same variable, so remove gets a cleared
   // status instead of the error left by the chain.
   composite.remove(&first, status = tStatus());
   composite.checkHardwareState(status);
   EXPECT_EQ(trace, "o2");
   composite.remove(&first, status = tStatus());
   EXPECT_EQ(status.getCode(), -52006);
   composite.clear();
   EXPECT_EQ(composite.size(), 0u);
}

// Checkers as handles: a set adds an owner's checkers from one table in its order and takes
// out exactly what it added, the last first, when it goes.
struct CheckerOwner
{
   Checker<dravk::HardwareStateCheckerInterface> first{"1"};
   Checker<dravk::HardwareStateCheckerInterface> second{"2", -1074116996};
   typedef dravk::CheckerSet<CheckerOwner, 2> Set;
   static const Set::Table kTable;
};

// The order of the entries is the order of adding, and thus of checking: first, then second.
const CheckerOwner::Set::Table CheckerOwner::kTable = {
    &CheckerOwner::Set::memberAt<&CheckerOwner::first>,
    &CheckerOwner::Set::memberAt<&CheckerOwner::second>,
};

TEST_F(CleanupTest, CheckerHandlesHoldWhatTheyAddedUntilTheyGo)
{
   tStatus status;
   dravk::HardwareStateCheckerComposite composite(4, status);
   Checker<dravk::HardwareStateCheckerInterface> other("o");
   CheckerOwner owner;
   {
      CheckerOwner::Set set;
      set.add(composite, owner, CheckerOwner::kTable, status);
      dravk::ScopedChecker handle;
      handle.add(composite, other, status);
      ASSERT_TRUE(status.isSuccess());
      EXPECT_TRUE(handle.isAdded());
      composite.checkHardwareState(status);
      // The list is 1, 2, o. Checker 2 fails, so o is not recorded even though its handle has been
      // added.
      EXPECT_EQ(trace, "12");
      EXPECT_EQ(status.getCode(), -1074116996);
      set.remove();
      // A repeated remove must change nothing: the separately added checker has to stay in the
      // list.
      set.remove();
      EXPECT_EQ(composite.size(), 1u);
      EXPECT_TRUE(composite.contains(&other));

      // An add on a fatal status adds nothing, and its handle takes nothing out.
      dravk::ScopedChecker skipped;
      tStatus fatal;
      QV_SET_STATUS(fatal, -52005);
      skipped.add(composite, other, fatal);
      EXPECT_FALSE(skipped.isAdded());
   }
   // Leaving the block destroyed the handles, and the one that had added the remaining checker
   // took it out.
   EXPECT_EQ(composite.size(), 0u);
   {
      CheckerOwner::Set set;
      tStatus clean;
      set.add(composite, owner, CheckerOwner::kTable, clean);
      // The owner's checkers can be added again by a new set after an earlier set has removed
      // them.
      EXPECT_EQ(composite.size(), 2u);
   }
   EXPECT_EQ(composite.size(), 0u);
}

// A null entry is a programming error that each list reports with its own assertion text.
TEST_F(CleanupTest, ANullEntryAssertsWithTheListsOwnText)
{
   tStatus status;
   yelt::CleanupOperationComposite actions(2, status);
   YeltAction a("a");
   actions.add(&a, status);
   actions.add(nullptr, status);
   dravk::HardwareStateCheckerComposite checkers(2, status);
   checkers.add(nullptr, status);
   // Adding a null pointer is accepted without an error; it is the run that halts on it.
   ASSERT_TRUE(status.isSuccess());

   std::string output;
   tStatus runStatus;
   EXPECT_TRUE(qvtest::haltsOnce([&] { actions.cleanup(runStatus); }, &output));
   EXPECT_NE(output.find("ASSERT(*cleanupOperationsIter)"), std::string::npos) << output;
   EXPECT_NE(output.find(" Failed - cleanupOperations should not contain any null pointers!"),
             std::string::npos)
       << output;
   EXPECT_EQ(trace, "");  // the walk starts at the last entry, the null one

   EXPECT_TRUE(qvtest::haltsOnce([&] { checkers.checkHardwareState(runStatus); }, &output));
   EXPECT_NE(output.find("ASSERT(*begin)"), std::string::npos) << output;
}

TEST_F(CleanupTest, ACheckerCollectionHoldsSixtyFour)
{
   yelt::HardwareStateCheckerCollection collection;
   // Filled to its final size at once, so the addresses given to the collection stay valid.
   std::vector<Checker<yelt::HardwareStateChecker>> checkers(
       65, Checker<yelt::HardwareStateChecker>("c"));
   tStatus status;
   for (int i = 0; i < 64; ++i)
   {
      collection.add(&checkers[i], status);
   }
   EXPECT_TRUE(status.isSuccess());
   collection.add(&checkers[64], status);
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_EQ(collection.size(), 64u);
   // The refused 65th add left an error, and with it the checkers would return without recording
   // anything.
   status.clear();
   collection.checkHardwareState(status);
   // Each name is one character, so the length of the trace equals the number of checkers that
   // ran.
   EXPECT_EQ(trace.size(), 64u);
   collection.remove(&checkers[3]);
   EXPECT_EQ(collection.size(), 63u);
   // This checker was refused earlier and is not in the collection. Removing it halts, whereas the
   // composites report -52006 for an absent entry.
   EXPECT_TRUE(qvtest::haltsOnce([&] { collection.remove(&checkers[64]); }));
   collection.clear();
   EXPECT_EQ(collection.size(), 0u);
}

// A register of a generated map, as the verifier reads it.
struct FakeRegister
{
   uint32_t value = 0;
   int32_t readCode = 0;
   int reads = 0;
   // Counts each read and returns the value even when it also reports an error, so a verifier has
   // to go by the status.
   uint32_t readRegister(tStatus& status)
   {
      ++reads;
      if (readCode != 0)
      {
         QV_SET_STATUS(status, readCode);
      }
      return value;
   }
};

struct VerifierCase
{
   const char* name;
   uint32_t value;
   int32_t readCode;
   int64_t result;
};

class VerifierTest : public CleanupTest, public ::testing::WithParamInterface<VerifierCase>
{
};

TEST_P(VerifierTest, ComparesTheMaskedValue)
{
   FakeRegister accessStatus{GetParam().value, GetParam().readCode};
   dravk::SimpleRegisterVerifierTemplate<FakeRegister, dravk::kIsoAccessIdleMask,
                                         dravk::kIsoAccessIdleValue, dravk::kIsoAccessBusyError>
       verifier(&accessStatus);
   tStatus status;
   verifier.checkHardwareState(status);
   EXPECT_EQ(status.getCode(), GetParam().result);
   EXPECT_EQ(accessStatus.reads, 1);
}

// The two values differ in every bit, with the top bit set in the busy one. ReadFailed uses the
// busy value too, so getting -52006 shows that the read error wins over the busy error.
INSTANTIATE_TEST_SUITE_P(Cases, VerifierTest,
                         ::testing::Values(VerifierCase{"Idle", 0x7FFFFFFF, 0, 0},
                                           VerifierCase{"Busy", 0x80000000, 0, -1074116981},
                                           VerifierCase{"ReadFailed", 0x80000000, -52006, -52006}),
                         [](const ::testing::TestParamInfo<VerifierCase>& info)
                         { return std::string(info.param.name); });

TEST_F(CleanupTest, ASignatureVerifierComparesAllBits)
{
   FakeRegister signature{0x12345678};
   dravk::SimpleSignatureVerifierTemplate<FakeRegister, 0x12345678,
                                          dravk::kBridgeChipSignatureError>
       verifier(&signature);
   tStatus status;
   verifier.checkHardwareState(status);
   EXPECT_TRUE(status.isSuccess());
   // Differs from the expected signature in the lowest bit alone, which is enough to fail a
   // comparison of all bits.
   signature.value = 0x12345679;
   verifier.checkHardwareState(status);
   EXPECT_EQ(status.getCode(), -1074102152);
   // A fatal status on entry reads nothing.
   const int reads = signature.reads;
   verifier.checkHardwareState(status);
   EXPECT_EQ(signature.reads, reads);
}

// A poll that times out reports the hardware's problem when there is one, else its time-out
// code.
TEST_F(CleanupTest, TheTimeoutHandlerPrefersTheHardwareError)
{
   qvsim::VirtualClockScope clock;
   struct Never
   {
      // Always 0, so a poll waiting for 1 cannot succeed and must end in the time-out handler.
      uint32_t read(tStatus&) { return 0; }
   } never;
   for (int32_t hardwareCode : {0, -1074116995})
   {
      Checker<dravk::HardwareStateCheckerInterface> checker("h", hardwareCode);
      dravk::CheckHardwareStateTimeoutHandler handler(&checker, -1074102148);
      using Poller = yelt::Poller<
          nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>>;
      // The -1 differs from both expected results, so the code seen afterwards must have come from
      // the handler.
      Poller poller(10, 100, -1, &handler);
      tStatus status;
      poller.poll(never, &Never::read, 1, 1, 1000, true, Poller::kConditionEqual, status);
      // With a checker that reports 0 the handler's own -1074102148 is expected; with one that
      // reports -1074116995, that code takes its place.
      EXPECT_EQ(status.getCode(), hardwareCode != 0 ? hardwareCode : -1074102148);
   }
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   Checker<dravk::HardwareStateCheckerInterface> checker("h");
   // Called directly, without a poll: an error already in the status is kept, not replaced by the
   // time-out code.
   dravk::CheckHardwareStateTimeoutHandler(&checker, -1074102148).onTimeout(fatal);
   EXPECT_EQ(fatal.getCode(), -52005);
}

}  // namespace
