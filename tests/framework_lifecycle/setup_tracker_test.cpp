// The setup tracker: the -52010 mark at a target below the highest level, and the programming
// errors of a set-up hook (advancing past the target or backwards, levels beyond 15).

#include <dravk_Utilities/setup/SetupTracker.h>
#include <qv5917_shared/SetupLevel.h>

#include "qvtest.h"

namespace
{

using Level = qv5917_shared::SetupLevel;
using Tracker = dravk::SetupTracker<Level>;

class SetupTrackerTest : public qvtest::KernelHeapTest
{
};

// One tracker is restarted with different targets, to show that each restart returns to level 0
// and replaces the earlier status.
TEST_F(SetupTrackerTest, MarksTheTargetUnlessItIsTheHighestLevel)
{
   Tracker tracker;
   EXPECT_EQ(tracker.getTargetSetupLevel(), Level::kFullySetUp);
   EXPECT_EQ(tracker.getCurrentSetupLevel(), Level::kNothingSetUp);
   EXPECT_TRUE(tracker.getStatus().isSuccess());
   // Climbs one level at a time to 15, the default target; as this is the highest level, success
   // remains.
   for (int level = 1; level <= 15; ++level)
   {
      tracker.advance(Level::fromValue(level));
   }
   EXPECT_TRUE(tracker.getStatus().isSuccess());

   tracker.restart(Level::kRoutingObjects);
   EXPECT_EQ(tracker.getCurrentSetupLevel(), 0);
   tracker.advance(Level::kDispatchers);
   EXPECT_FALSE(tracker.isFatal());
   // Arriving at a target below 15 sets the mark.
   tracker.advance(Level::kRoutingObjects);
   EXPECT_EQ(tracker.getStatus().getCode(), -52010);

   // Target 0 is reached without any advance, so restart() itself has to set the mark.
   tracker.restart(Level::kNothingSetUp);
   EXPECT_EQ(tracker.getStatus().getCode(), -52010);
   // Nothing is set up yet, but the mark from the previous target must be gone.
   tracker.restart(Level::kFullySetUp);
   EXPECT_TRUE(tracker.getStatus().isSuccess());
}

TEST_F(SetupTrackerTest, RefusesLevelsOutOfOrderOrRange)
{
   Tracker tracker;
   // The target lies above the level reached next, which leaves room to test a step beyond the
   // target and a repeated step separately.
   tracker.restart(Level::kCapabilities);
   tracker.advance(Level::kDispatchers);
   std::string output;
   EXPECT_TRUE(qvtest::haltsOnce([&] { tracker.advance(Level::kTimingChipObjects); }, &output));
   EXPECT_NE(output.find("Advancing past the targetSetupLevel is not allowed!"), std::string::npos);
   // Repeats the level already reached; the message covers backward steps too.
   EXPECT_TRUE(qvtest::haltsOnce([&] { tracker.advance(Level::kDispatchers); }, &output));
   EXPECT_NE(output.find("It is not possible to advance to the same or previous setupLevel!"),
             std::string::npos);
   // The first value out of range: 15 is still accepted in the loop of the test above.
   EXPECT_TRUE(qvtest::haltsOnce([&] { Level::fromValue(16); }, &output));
   EXPECT_NE(output.find("ASSERT(value < count())"), std::string::npos);
   EXPECT_NE(output.find("invalid SetupLevel value encountered!"), std::string::npos);
}

}  // namespace
