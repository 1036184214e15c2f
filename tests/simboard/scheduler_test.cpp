// The board's timed events on the stand-in's virtual clock: when they run (the first access at
// or after their time, in time order), cancelling, events that schedule events, a board reset;
// and the access-log expectation the tests use.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include <board/board.h>
#include <board_accesses.h>
#include <qvsim/clock.h>

namespace
{

using qvsim::board::Bar;
using qvsim::board::EventScheduler;
using qvtest::rd;
using qvtest::wr;

constexpr uint64_t kUs = 1000;

class SchedulerTest : public ::testing::Test
{
protected:
   // An access to the BAR: what runs the due events.
   void access() { bar.read(0x10, 4); }
   void later(uint64_t us, const std::string& name)
   {
      std::lock_guard<qvsim::board::BoardLock> guard(bar.lock());
      bar.scheduler().after(us * kUs, [this, name] { ran += name; });
   }

   qvsim::VirtualClockScope clock{1000 * kUs};
   Bar bar{0x1000};
   std::string ran;
};

TEST_F(SchedulerTest, EventsRunAtTheFirstAccessAtOrAfterTheirTimeInTimeOrder)
{
   later(30, "c");
   later(10, "a");
   later(10, "b");  // same time: in the order scheduled
   later(50, "d");
   access();
   EXPECT_EQ(ran, "");  // no time has passed, however many accesses
   access();
   EXPECT_EQ(ran, "");

   qvsim::advanceVirtualTime(10 * kUs - 1);
   access();
   EXPECT_EQ(ran, "");
   qvsim::advanceVirtualTime(1);
   EXPECT_EQ(ran, "");  // time alone runs nothing; the next access does
   access();
   EXPECT_EQ(ran, "ab");

   qvsim::advanceVirtualTime(100 * kUs);  // both further events are due: both run, in order
   bar.write(0x10, 4, 0);
   EXPECT_EQ(ran, "abcd");
   EXPECT_TRUE(bar.scheduler().empty());
}

TEST_F(SchedulerTest, CancelledEventsNeverRunAndActionsMayScheduleMore)
{
   EventScheduler::Id id = 0;
   {
      std::lock_guard<qvsim::board::BoardLock> guard(bar.lock());
      id = bar.scheduler().after(5 * kUs, [this] { ran += "x"; });
      // An action that schedules one event already due and one later.
      bar.scheduler().after(5 * kUs, [this] {
         ran += "1";
         bar.scheduler().after(0, [this] { ran += "2"; });
         bar.scheduler().after(20 * kUs, [this] { ran += "3"; });
      });
   }
   EXPECT_TRUE(bar.scheduler().cancel(id));
   EXPECT_FALSE(bar.scheduler().cancel(id));
   qvsim::advanceVirtualTime(5 * kUs);
   access();
   EXPECT_EQ(ran, "12");
   qvsim::advanceVirtualTime(20 * kUs);
   access();
   EXPECT_EQ(ran, "123");
}

TEST(BoardSchedulerTest, ABoardResetDropsPendingEvents)
{
   qvsim::VirtualClockScope clock;
   qvsim::board::Board board;
   bool ran = false;
   {
      std::lock_guard<qvsim::board::BoardLock> guard(board.lock());
      board.scheduler().after(kUs, [&] { ran = true; });
   }
   board.reset();
   qvsim::advanceVirtualTime(2 * kUs);
   board.read(0, 4);
   EXPECT_FALSE(ran);
   EXPECT_TRUE(board.scheduler().empty());
}

// EXPECT_NONFATAL_FAILURE's statement may use no local variables.
Bar* gBar = nullptr;
const std::vector<qvsim::board::BarAccess>* gExpected = nullptr;

TEST_F(SchedulerTest, ExpectAccessesComparesTheWholeLogInOrderAndThenClearsIt)
{
   bar.write(0x10, 4, 7);
   bar.read(0x20, 2);
   qvtest::expectAccesses(bar, {wr(0x10, 4, 7), rd(0x20, 2, 0xFFFF)});
   EXPECT_TRUE(bar.log().empty());

   struct Case
   {
      const char* name;
      std::vector<qvsim::board::BarAccess> expected;
      const char* message;
   };
   const Case cases[] = {
       {"missing entry", {wr(0x10, 4, 7)}, "differ from entry 1"},
       {"extra entry", {wr(0x10, 4, 7), rd(0x20, 2, 0xFFFF), rd(0x30, 2, 0xFFFF)}, "differ from entry 2"},
       {"order", {rd(0x20, 2, 0xFFFF), wr(0x10, 4, 7)}, "differ from entry 0"},
       {"value", {wr(0x10, 4, 8), rd(0x20, 2, 0xFFFF)}, "differ from entry 0"},
       {"width", {wr(0x10, 4, 7), rd(0x20, 4, 0xFFFF)}, "differ from entry 1"},
       {"direction", {rd(0x10, 4, 7), rd(0x20, 2, 0xFFFF)}, "differ from entry 0"},
   };
   gBar = &bar;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      bar.write(0x10, 4, 7);
      bar.read(0x20, 2);
      gExpected = &c.expected;
      EXPECT_NONFATAL_FAILURE(qvtest::expectAccesses(*gBar, *gExpected), c.message);
      EXPECT_TRUE(bar.log().empty());
   }

   // The range form looks at its range only and keeps the log.
   bar.write(0x10, 4, 7);
   bar.read(0x20, 2);
   qvtest::expectAccesses(bar, 0x20, 0x10, {rd(0x20, 2, 0xFFFF)});
   EXPECT_EQ(bar.log().size(), 2u);
   EXPECT_NE(qvtest::describeAccesses(bar.log(), 1).find("> rd 0x20/2 = 0xffff"), std::string::npos);
}

}  // namespace
