// Time units, timebases, timers and timeouts, absolute time.
#include <algorithm>

#include <qvbral/quarks/time/time.h>

#include "sync_fixture.h"

namespace
{

using nQVBRAL000::tTimebaseEfficient;
using nQVBRAL000::tTimebasePrecise;
using nQVBRAL000::tTimeout;
using nQVBRAL000::tTimeWasterSleep;
using nQVBRAL000::tTimeWasterSpin;

using SleepPrecise = tTimeout<tTimeWasterSleep, tTimebasePrecise>;
using SleepEfficient = tTimeout<tTimeWasterSleep, tTimebaseEfficient>;
using SpinPrecise = tTimeout<tTimeWasterSpin, tTimebasePrecise>;

// Adds nothing to SyncTest but a suite name of its own.
class QvbralTimeTest : public SyncTest
{
};

TEST_F(QvbralTimeTest, ConversionSteps)
{
   struct Case
   {
      uint64_t value;
      uint32_t from;
      uint32_t to;
      uint64_t expected;
   };
   // Going to a smaller unit multiplies; going to a larger one divides and drops the remainder, so
   // 119 s is 1 min. An hour in picoseconds, 3600 x 10^12, still fits 64 bits, and the row after
   // it takes the same number back to 1.
   const Case cases[] = {
       {1999, nQVBRAL200_kNanoseconds, nQVBRAL200_kMilliseconds, 0},  // upwards truncates
       {2, nQVBRAL200_kHours, nQVBRAL200_kSeconds, 7200},
       {3, nQVBRAL200_kSeconds, nQVBRAL200_kMicroseconds, 3000000},
       {119, nQVBRAL200_kSeconds, nQVBRAL200_kMinutes, 1},
       {1, nQVBRAL200_kHours, nQVBRAL200_kPicoseconds, 3600000000000000ull},
       {3600000000000000ull, nQVBRAL200_kPicoseconds, nQVBRAL200_kHours, 1},
       {42, nQVBRAL200_kMinutes, nQVBRAL200_kMinutes, 42},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(nQVBRAL200_convertTime(c.value, c.from, c.to), c.expected)
          << c.value << " from " << c.from << " to " << c.to;
   }

   std::string output;
   // Unit 7 lies above nQVBRAL200_kHours, the limit for both arguments. The two calls put it in
   // one argument at a time, so the assert text tells which check stopped them.
   EXPECT_TRUE(
       qvtest::haltsOnce([] { nQVBRAL200_convertTime(1, 7, nQVBRAL200_kSeconds); }, &output));
   EXPECT_NE(output.find("ASSERT(convertFrom <= nQVBRAL200_kHours)"), std::string::npos) << output;
   EXPECT_NE(output.find("Conversion unit is out of range (7)"), std::string::npos) << output;
   EXPECT_TRUE(
       qvtest::haltsOnce([] { nQVBRAL200_convertTime(1, nQVBRAL200_kSeconds, 7); }, &output));
   EXPECT_NE(output.find("ASSERT(convertTo <= nQVBRAL200_kHours)"), std::string::npos) << output;
}

TEST_F(QvbralTimeTest, TimeoutStoresOneTickMore)
{
   SleepPrecise precise;
   precise.setTimeout(10, nQVBRAL200_kMilliseconds);
   EXPECT_EQ(precise.getTimeoutUnit(), nQVBRAL200_kNanoseconds);
   EXPECT_EQ(precise.getTimeoutValue(), 10000001u);

   // The figures below hold for a 4000 us tick: 10000 + 4000 = 14000. Elapsed time taken in whole
   // ticks can run almost one tick ahead of real time, and the extra tick keeps a wait from ending
   // early.
   ASSERT_EQ(nQVOXM100_getTimerInterval(), 4000u);
   ASSERT_EQ(tTimebaseEfficient::getResolution(), 4000u);
   SleepEfficient efficient;
   efficient.setTimeout(10000, nQVBRAL200_kMicroseconds);
   EXPECT_EQ(efficient.getTimeoutUnit(), nQVBRAL200_kMicroseconds);
   EXPECT_EQ(efficient.getTimeoutValue(), 14000u);

   // No tick is added where the sum would overflow.
   SleepPrecise huge;
   // UINT64_MAX + 1 would wrap to 0 and turn the longest timeout into the shortest.
   huge.setTimeout(UINT64_MAX, nQVBRAL200_kNanoseconds);
   EXPECT_EQ(huge.getTimeoutValue(), UINT64_MAX);
}

TEST_F(QvbralTimeTest, SleepingTimeoutSleepsWholeMillisecondsThenZero)
{
   qvsim::VirtualClockScope clock(5000000);
   {
      SleepPrecise t;
      t.setTimeout(10, nQVBRAL200_kMilliseconds);
      t.start();
      t.waitForTimeout();
      // 10 ms, then the last nanosecond with a 0-microsecond sleep.
      EXPECT_EQ(qvsim::sleepLog(), std::vector<int32_t>({10000, 0}));
      EXPECT_GE(t.getElapsedTime(), 10000001u);
   }
   // Both blocks share the log; without this, log[0] below would be the 10000 of the first wait.
   qvsim::clearSleepLog();
   {
      SleepPrecise t;
      t.setTimeout(10, nQVBRAL200_kMilliseconds);
      t.start();
      // Of 10000001 ns, 9700001 are left when the wait begins: one sleep of 9 whole milliseconds,
      // then 0-microsecond sleeps for the last 700001 ns. Rounding up to 10 ms would end at
      // 10300000 ns and break the upper bound below.
      qvsim::advanceVirtualTime(300000);  // 0.3 ms pass before the wait
      t.waitForTimeout();
      const std::vector<int32_t> log = qvsim::sleepLog();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[0], 9000);
      // Under a millisecond left: 0-microsecond sleeps until the time has passed.
      EXPECT_TRUE(std::all_of(log.begin() + 1, log.end(), [](int32_t us) { return us == 0; }));
      const uint64_t elapsed = t.getElapsedTime();
      EXPECT_GE(elapsed, 10000001u);
      EXPECT_LT(elapsed, 10000001u + 1000u) << "returned as soon as the time had passed";
   }
}

TEST_F(QvbralTimeTest, ZeroTimeoutReturnsWithoutSleeping)
{
   SleepPrecise t;
   t.setTimeout(0, nQVBRAL200_kMilliseconds);
   // Needed even for a zero timeout: waiting on a timer that is not running halts, as MisuseHalts
   // shows.
   t.start();
   t.waitForTimeout();
   EXPECT_TRUE(qvsim::sleepLog().empty());
   EXPECT_TRUE(t.isTimedOut());
}

TEST_F(QvbralTimeTest, SpinningTimeoutEndsUnderVirtualTime)
{
   // In real time 50 us could pass between start() and the first isTimedOut() on a busy machine.
   qvsim::VirtualClockScope clock;
   SpinPrecise t;
   t.setTimeout(50, nQVBRAL200_kMicroseconds);
   t.start();
   EXPECT_FALSE(t.isTimedOut());
   t.waitForTimeout();
   EXPECT_TRUE(qvsim::sleepLog().empty()) << "a spinning wait never sleeps";
   EXPECT_GE(qvsim::virtualTime(), 50001u);
}

TEST_F(QvbralTimeTest, EfficientTimebaseCountsTicks)
{
   qvsim::VirtualClockScope clock;
   qvsim::setVirtualTime(4000000ull * 3 + 1);  // 3 ticks and a bit
   // 12000001 ns hold 3 whole ticks of 4000000 ns, so the efficient timebase answers 3 x 4000 us
   // and drops the odd nanosecond that the precise one keeps.
   EXPECT_EQ(nQVBRAL200_getTimerCount(), 3u);
   EXPECT_EQ(tTimebaseEfficient::now(), 12000u);
   EXPECT_EQ(tTimebasePrecise::now(), 12000001u);
}

TEST_F(QvbralTimeTest, MisuseHalts)
{
   std::string output;
   SleepPrecise started;
   started.start();
   EXPECT_TRUE(qvtest::haltsOnce([&] { started.start(); }, &output));
   EXPECT_NE(output.find("ASSERT(!_started)"), std::string::npos) << output;
   EXPECT_NE(output.find("WTF? Timer was already started!"), std::string::npos) << output;

   // This timer runs without a timeout and the next has a timeout but does not run, so each wait
   // breaks a single rule.
   SleepPrecise unset;
   unset.start();
   EXPECT_TRUE(qvtest::haltsOnce([&] { unset.waitForTimeout(); }, &output));
   EXPECT_NE(output.find("ASSERT(_timeoutUnit != nQVBRAL200_kInvalid)"), std::string::npos);
   EXPECT_NE(output.find("timeout not set!"), std::string::npos) << output;

   SleepPrecise notStarted;
   notStarted.setTimeout(1, nQVBRAL200_kMilliseconds);
   EXPECT_TRUE(qvtest::haltsOnce([&] { notStarted.waitForTimeout(); }, &output));
   EXPECT_NE(output.find("timer not running!"), std::string::npos) << output;
}

TEST_F(QvbralTimeTest, AbsoluteTimeCountsFrom1904)
{
   qvsim::VirtualClockScope clock(500000ull * 1000u);  // Unix second 0 and 500000 us
   nQVBRAL200_tAbsoluteTime t;
   nQVBRAL200_getAbsoluteTime(&t);
   // 66 years with 17 leap days are 24107 days of 86400 s.
   EXPECT_EQ(t.seconds, 2082844800u);
   // The fraction counts units of 2^-64 s. The factor is 2^64 / 1000000 rounded down, so half a
   // second comes out 275808 below 2^63.
   EXPECT_EQ(t.fraction, 500000ull * 18446744073709ull);
}

}  // namespace
