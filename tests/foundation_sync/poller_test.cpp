// Register poller on the virtual clock.
#include <algorithm>
#include <functional>
#include <vector>

#include <qvbral/quarks/time/time.h>
#include <yelt/poller/Poller.h>

#include "sync_fixture.h"

namespace
{

using nQVBRALS100::tStatus;
using SleepPreciseTimeout =
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>;
using SleepEfficientTimeout =
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebaseEfficient>;
using Poller = yelt::Poller<SleepPreciseTimeout>;

// Handed to the Poller constructor; poll() reports it when the time runs out and no handler is
// given.
constexpr int32_t kTimeoutCode = -1074102145;
constexpr uint64_t kStart = 1000000000;  // virtual start, ns

// A register whose value is a function of the read number and of the virtual time since
// the start; it records when each read happened.
struct FakeRegister
{
   explicit FakeRegister(std::function<unsigned int(size_t, uint64_t)> v) : value(std::move(v)) {}

   std::function<unsigned int(size_t read, uint64_t sinceStartUs)> value;
   // The default of -1 matches no read number, so reads succeed unless a test picks one.
   int64_t failAtRead = -1;  // 0-based read that sets an error
   uint64_t readCostUs = 0;  // virtual time a read takes
   // Its size also serves as the read counter, so each read must add exactly one entry.
   std::vector<uint64_t> readTimesUs;

   unsigned int readRegister(tStatus& status)
   {
      // Unsigned arithmetic that needs the virtual clock at or past kStart, which the fixture's
      // SetUp ensures. Nanoseconds are cut down to whole microseconds.
      const uint64_t sinceStart = (qvsim::virtualTime() - kStart) / 1000u;
      const size_t n = readTimesUs.size();
      readTimesUs.push_back(sinceStart);
      if (static_cast<int64_t>(n) == failAtRead)
      {
         QV_SET_STATUS(status, -52006);
      }
      // The cost is added after the time was recorded, so readTimesUs holds start times, and
      // value() also sees the time at which the read began.
      qvsim::advanceVirtualTime(readCostUs * 1000u);
      return value(n, sinceStart);
   }
   bool readFlag(tStatus& status) { return readRegister(status) != 0; }
   // The variant without a status, for waitForValueNoStatus(). It cannot report an error, and it
   // ignores failAtRead and readCostUs.
   unsigned int getValue()
   {
      const size_t n = readTimesUs.size();
      readTimesUs.push_back((qvsim::virtualTime() - kStart) / 1000u);
      return value(n, readTimesUs.back());
   }
};

// Drops zero-length entries from a copy of the sleep log, leaving the real intervals in order.
// Tests that demand no sleep call at all look at the unfiltered log instead.
std::vector<int32_t> nonZeroSleeps()
{
   std::vector<int32_t> log = qvsim::sleepLog();
   log.erase(std::remove(log.begin(), log.end(), 0), log.end());
   return log;
}

struct RecordingHandler : yelt::TimeoutHandlerInterface
{
   int calls = 0;
   void onTimeout(tStatus& status) override
   {
      ++calls;
      // Counts every call but sets its own code only when no error is present, so an earlier read
      // error survives.
      if (status.isNotFatal())
      {
         QV_SET_STATUS(status, -1074102148);
      }
   }
};

class YeltPollerTest : public SyncTest
{
protected:
   void SetUp() override
   {
      SyncTest::SetUp();
      // Must use the same start as FakeRegister subtracts, or the recorded times would not begin
      // at 0.
      qvsim::useVirtualClock(kStart);
   }
};

TEST_F(YeltPollerTest, SleepsDoubleUpToTheCapAndOneReadFollowsTheDeadline)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   // The arguments are the first sleep and the longest sleep in microseconds, then the code for a
   // time-out.
   Poller poller(1000, 8000, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 0, 1, 40000, true, Poller::kConditionAnySet,
               status);
   EXPECT_EQ(status.getCode(), kTimeoutCode);
   // One sleep after every read, the last one included.
   EXPECT_EQ(nonZeroSleeps(),
             std::vector<int32_t>({1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000}));
   // Reads start at about 0, 1, 3, 7, 15, 23, 31, 39 and 47 ms. At 39 ms the 40 ms limit has not
   // passed, so another 8 ms sleep and one last read follow.
   ASSERT_EQ(reg.readTimesUs.size(), 9u);
   EXPECT_EQ(reg.readTimesUs.front(), 0u);
   EXPECT_LT(reg.readTimesUs[7], 40000u);
   EXPECT_GT(reg.readTimesUs[8], 40000u) << "the final read comes after the deadline";
}

TEST_F(YeltPollerTest, SmallStartDoublesAndFirstSleepMayExceedTheCap)
{
   FakeRegister reg{[](size_t read, uint64_t) { return read == 6 ? 1u : 0u; }};
   // The cap of 100000 is never reached here: the seventh read succeeds after sleeps of 5 to 160
   // us, about 315 us in total.
   Poller poller(5, 100000, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 1, 1, 500000, true, Poller::kConditionEqual,
               status);
   EXPECT_TRUE(status.isSuccess());
   ASSERT_EQ(reg.readTimesUs.size(), 7u);
   // Read spacing follows 5, 10, 20, 40, 80, 160 us (each a little longer: a sleeping wait
   // ends only once its time has passed).
   for (size_t i = 1; i < reg.readTimesUs.size(); ++i)
   {
      const uint64_t gap = reg.readTimesUs[i] - reg.readTimesUs[i - 1];
      // Doubles per gap: i = 1 gives 5 and i = 6 gives 160.
      const uint64_t interval = 5u << (i - 1);
      EXPECT_GE(gap, interval) << i;
      EXPECT_LE(gap, interval + 1) << i;
   }

   FakeRegister capped{[](size_t, uint64_t) { return 0u; }};
   // The first interval is deliberately above the cap. The cap applies when the next interval is
   // worked out, so 4000 is slept once and 1000 from then on.
   Poller big(4000, 1000, kTimeoutCode);
   // The log still holds the sleeps of the first poller, which would shift the indexes checked
   // below.
   qvsim::clearSleepLog();
   tStatus s2;
   big.poll(capped, &FakeRegister::readRegister, 0, 1, 6000, true, Poller::kConditionAnySet, s2);
   EXPECT_EQ(s2.getCode(), kTimeoutCode);
   const std::vector<int32_t> sleeps = nonZeroSleeps();
   // Stops the test before sleeps[0] and begin() + 1 are used on a log that is too short.
   ASSERT_GE(sleeps.size(), 3u);
   EXPECT_EQ(sleeps[0], 4000) << "the first sleep is the initial interval";
   EXPECT_TRUE(
       std::all_of(sleeps.begin() + 1, sleeps.end(), [](int32_t us) { return us == 1000; }));
}

TEST_F(YeltPollerTest, ConditionMetOnTheReadAfterTheDeadlineIsSuccess)
{
   // The bit appears only once more than 5000 us have passed, the same as the limit, so success
   // can come only from a read made after the deadline.
   FakeRegister reg{[](size_t, uint64_t sinceStartUs) { return sinceStartUs > 5000 ? 1u : 0u; }};
   Poller poller(1000, 1000, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 1, 1, 5000, true, Poller::kConditionEqual, status);
   EXPECT_TRUE(status.isSuccess());
   ASSERT_GE(reg.readTimesUs.size(), 2u);
   EXPECT_GT(reg.readTimesUs.back(), 5000u);
}

// A slow read (3 ms) that ends after the deadline does not end the wait: the expiry was
// decided before it started, so one more read follows.
TEST_F(YeltPollerTest, ExpiryIsDecidedBeforeTheRead)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   reg.readCostUs = 3000;
   Poller poller(1000, 1000, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 0, 1, 5000, true, Poller::kConditionAnySet,
               status);
   EXPECT_EQ(status.getCode(), kTimeoutCode);
   // Each round takes 3 ms of reading and 1 ms of sleep, so reads start at about 0, 4 and 8 ms.
   // The second ends at 7 ms, past the 5 ms limit, but was not yet the final one when it started.
   ASSERT_EQ(reg.readTimesUs.size(), 3u);
   EXPECT_LT(reg.readTimesUs[1], 5000u);
   EXPECT_GT(reg.readTimesUs[2], 5000u);
}

TEST_F(YeltPollerTest, FirstReadTrueReturnsWithoutSleeping)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0x80u; }};
   Poller poller(1000, 1000, kTimeoutCode);
   tStatus status;
   // The mask 0x81 keeps bits 7 and 0. The value 0x80 masked stays 0x80 and equals the expected
   // value on the first read.
   poller.poll(reg, &FakeRegister::readRegister, 0x80, 0x81, 500000, true, Poller::kConditionEqual,
               status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(reg.readTimesUs.size(), 1u);
   // Checks the unfiltered log: not even a zero-length sleep is requested when the first read
   // succeeds.
   EXPECT_TRUE(qvsim::sleepLog().empty());
}

TEST_F(YeltPollerTest, Conditions)
{
   struct Case
   {
      unsigned int value;
      unsigned int mask;
      unsigned int expected;
      // Kept as a plain number and cast at the call, which ties the test to the numeric values of
      // the conditions.
      int32_t condition;
      bool met;
   };
   // One met and one unmet case per condition: 0 wants a masked bit set, 1 wants all of them (0x02
   // & 0x06 is 0x02, so not met), 2 wants none (0x08 & 0x03 is 0), and 3 compares the masked value
   // with expected. In the last row 0xFF & 0x0F is 0x0F, which cannot equal 0x1F. expected matters
   // only for condition 3.
   const Case cases[] = {
       {0x04, 0x04, 0, 0, true},     {0x00, 0x04, 0, 0, false},
       {0x06, 0x06, 0, 1, true},     {0x02, 0x06, 0, 1, false},
       {0x08, 0x03, 0, 2, true},     {0x01, 0x03, 0, 2, false},
       {0xF1, 0x81, 0x81, 3, true},  {0x01, 0x81, 0x81, 3, false},
       {0xFF, 0x0F, 0x1F, 3, false},  // expected bits outside the mask: never met
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message()
                   << "value " << c.value << " mask " << c.mask << " condition " << c.condition);
      FakeRegister reg{[&](size_t, uint64_t) { return c.value; }};
      Poller poller(1000, 1000, kTimeoutCode);
      tStatus status;
      poller.poll(reg, &FakeRegister::readRegister, c.expected, c.mask, 2000, true,
                  static_cast<Poller::PollCondition>(c.condition), status);
      // An unmet case runs into the 2000 us limit, so it shows as the time-out code rather than as
      // a separate result.
      EXPECT_EQ(status.getCode(), c.met ? 0 : kTimeoutCode);
   }

   // A bool read method counts as 0 or 1.
   FakeRegister flag{[](size_t read, uint64_t) { return read >= 2 ? 7u : 0u; }};
   Poller poller(1000, 1000, kTimeoutCode);
   tStatus status;
   // From the third read on the register holds 7, which readFlag turns into true. With the full
   // mask a raw 7 would not equal 1, so success shows that the bool was compared as 1.
   poller.poll(flag, &FakeRegister::readFlag, 1, 0xFFFFFFFF, 10000, true, Poller::kConditionEqual,
               status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(flag.readTimesUs.size(), 3u);
}

TEST_F(YeltPollerTest, InvalidConditionFailsAfterOneReadAndOneSleep)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   Poller poller(1000, 1000, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 0, 1, 500000, true,
               static_cast<Poller::PollCondition>(4), status);
   // The error ends the loop in its first round, long before the 500 ms limit, and is not replaced
   // by the time-out code.
   EXPECT_EQ(status.getCode(), -52005);
   EXPECT_EQ(reg.readTimesUs.size(), 1u);
   EXPECT_EQ(nonZeroSleeps(), std::vector<int32_t>({1000}));
}

TEST_F(YeltPollerTest, ReadErrorEndsTheLoopAndStays)
{
   RecordingHandler handler;
   // Runs once without and once with a handler. The casts give both list elements the same type,
   // which the braced list needs.
   for (yelt::TimeoutHandlerInterface* h : {static_cast<yelt::TimeoutHandlerInterface*>(nullptr),
                                            static_cast<yelt::TimeoutHandlerInterface*>(&handler)})
   {
      FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
      // Read numbers start at 0, so the second read fails; that is why two reads are expected
      // below.
      reg.failAtRead = 1;
      Poller poller(1000, 1000, kTimeoutCode, h);
      tStatus status;
      poller.poll(reg, &FakeRegister::readRegister, 0, 1, 500000, true, Poller::kConditionAnySet,
                  status);
      EXPECT_EQ(status.getCode(), -52006);
      EXPECT_EQ(reg.readTimesUs.size(), 2u);
   }
   EXPECT_EQ(handler.calls, 1) << "the handler is told, and keeps the earlier error";
}

TEST_F(YeltPollerTest, HandlerReportsInPlaceOfTheCode)
{
   RecordingHandler handler;
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   // The time-out code is 0, so the error checked below can only have come from the handler.
   Poller poller(10, 100, 0, &handler);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 1, 1, 1000, true, Poller::kConditionEqual, status);
   EXPECT_EQ(handler.calls, 1);
   EXPECT_EQ(status.getCode(), -1074102148);
}

TEST_F(YeltPollerTest, NoSleepWithMaximumZero)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   // A maximum of 0 turns sleeping off altogether, the 1000 us first interval included, unlike a
   // small non-zero maximum, which still lets the first interval through.
   Poller poller(1000, 0, kTimeoutCode);
   tStatus status;
   poller.poll(reg, &FakeRegister::readRegister, 0, 1, 1000, true, Poller::kConditionAnySet,
               status);
   // The time limit still works without sleeps, although the register itself adds no virtual time
   // because readCostUs is 0.
   EXPECT_EQ(status.getCode(), kTimeoutCode);
   EXPECT_TRUE(qvsim::sleepLog().empty());
   EXPECT_GT(reg.readTimesUs.size(), 10u) << "reads back to back until the deadline";
   EXPECT_GT(reg.readTimesUs.back(), 1000u);
}

TEST_F(YeltPollerTest, WithoutTimeoutWaitsUntilTheConditionHolds)
{
   FakeRegister reg{[](size_t read, uint64_t) { return read == 40 ? 1u : 0u; }};
   Poller poller(1000, 2000000, kTimeoutCode);
   tStatus status;
   // The limit of 0 must be ignored because the flag after it is false; otherwise the loop would
   // end almost at once.
   poller.poll(reg, &FakeRegister::readRegister, 1, 1, 0, false, Poller::kConditionEqual, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(reg.readTimesUs.size(), 41u);
   // The 40 sleeps are 1000 us doubling up to 1024000 us, 2.047 s for the first eleven, then 29 of
   // 2 s at the cap. Together that is about 60.05 s, just over the bound checked here.
   EXPECT_GT(reg.readTimesUs.back(), 60ull * 1000000u) << "far beyond the time-out argument";
}

TEST_F(YeltPollerTest, FatalStatusOnEntryDoesNothing)
{
   RecordingHandler handler;
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   Poller poller(1000, 1000, kTimeoutCode, &handler);
   tStatus status;
   QV_SET_STATUS(status, -52000);
   poller.poll(reg, &FakeRegister::readRegister, 0, 1, 1000, true, Poller::kConditionAnySet,
               status);
   // Shares the fatal status with the call above, so both ways of waiting are shown to return
   // before any read.
   poller.waitForValueNoStatus(reg, &FakeRegister::getValue, 1, 1, status);
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_TRUE(reg.readTimesUs.empty());
   // The handler is told about errors that arise during polling, but not about one that was there
   // on entry.
   EXPECT_EQ(handler.calls, 0);
   EXPECT_TRUE(qvsim::sleepLog().empty());
}

TEST_F(YeltPollerTest, WaitForValueNoStatusHasNoDeadline)
{
   // The reset's IO drain: {1000, 10000}, until the count is 1.
   FakeRegister reg{[](size_t read, uint64_t) { return read >= 8 ? 1u : 3u; }};
   Poller poller(1000, 10000, kTimeoutCode);
   tStatus status;
   // The full mask matters: 3 masked with 1 would already equal 1 and end the wait on the first
   // read.
   poller.waitForValueNoStatus(reg, &FakeRegister::getValue, 1, 0xffffffff, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(reg.readTimesUs.size(), 9u);
   // Nine reads have eight sleeps between them, and none follows the read that succeeds. After
   // 8000 the doubled 16000 is cut to the cap of 10000.
   EXPECT_EQ(nonZeroSleeps(),
             std::vector<int32_t>({1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000}));
}

TEST_F(YeltPollerTest, TimeoutBelowTheTimebaseResolutionHalts)
{
   FakeRegister reg{[](size_t, uint64_t) { return 0u; }};
   // Uses the other time base. With the precise one, the tests above use limits of 1000 us without
   // halting.
   yelt::Poller<SleepEfficientTimeout> poller(1, 1, kTimeoutCode);
   tStatus status;
   std::string output;
   EXPECT_TRUE(qvtest::haltsOnce(
       [&]
       {
          poller.poll(reg, &FakeRegister::readRegister, 0, 4, 1000, true,
                      yelt::Poller<SleepEfficientTimeout>::kConditionAnySet, status);
       },
       &output));
   // The poller halts instead of reporting an error, so the captured output is checked and status
   // is not.
   EXPECT_NE(output.find("ASSERT(!insufficientResolution)"), std::string::npos) << output;
   EXPECT_NE(output.find(" ERROR: the timer type you are using has insufficient resolution for "
                         "the time of interest!"),
             std::string::npos)
       << output;
}

}  // namespace
