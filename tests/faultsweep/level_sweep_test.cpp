// Fault sweeps of the bring-up, level by level: for level N, a board brought up to N - 1 is
// reset to N with one creating call of the stand-in kernel layer failing (Mode::OneCall), or
// every call from one on (Mode::EveryCallFrom), for each call of level N's own work in turn.
// A reset to N repeats the calls of a reset to N - 1 first (the call's own copies in, the
// teardown, levels 1 to N - 1); the sweep counts a reset to N - 1 once without a fault and
// starts failing a few calls before its end (those of the call's copies out, which a reset
// to N makes after level N's calls), so each level costs its own calls times one bring-up to
// it, not the whole bring-up times every call of it.
//
// Each run starts from where the run before it left the board: that reset makes no creating
// call before level N's task other than a reset to N - 1 does (checked once, from both
// levels), so a run costs one bring-up to N.
//
// Every run must end without a halt, the reset must answer clearly and leave the board at N or
// below, ready for the next run's reset. At the end a reset to 15 brings the board up, and after
// remove and unload no kernel-heap block and no kernel object of any run may be left (a level
// reached with a failed task holds different objects depending on which call failed, so the
// blocks are compared once, for the whole sweep). Levels 4 and 7 are swept a second time with the
// caller's own FPGA images in the reset's parameter block.

#include <ostream>
#include <string>
#include <vector>

#include <board/fpga_image.h>
#include <qv5917_driver/CustomResetParameters.h>
#include <qvsim/heap.h>
#include <qvsim/usermem.h>

#include "sweep_road.h"

namespace sweep
{
namespace
{

namespace fpga_image = qvsim::board::fpga_image;

// How many of the last calls of a reset to N - 1 a level's sweep fails again: at least the
// calls a reset makes after its set-up.
constexpr uint64_t kOverlap = 4;

struct LevelCase
{
   uint32_t level;
   Mode mode;
   bool userImages;  // the caller's FPGA images instead of the embedded ones
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
   *os << "level " << c.level << ", " << modeName(c.mode) << (c.userImages ? ", user images" : "");
}

std::string nameOf(const ::testing::TestParamInfo<LevelCase>& info)
{
   return "Level" + std::to_string(info.param.level) +
          (info.param.mode == Mode::OneCall ? "EachCallInTurn" : "EveryCallFromTheNth") +
          (info.param.userImages ? "WithUserImages" : "");
}

// The reset's parameter block with the caller's two FPGA images, placed in user memory.
uint64_t placeUserImages(qvsim::UserSpace& space)
{
   static const std::vector<uint8_t> nonIsolated = fpga_image::make(
       fpga_image::kNonIsolatedTarget, fpga_image::kNonIsolatedImageSize, 4711, 20);
   static const std::vector<uint8_t> isolated =
       fpga_image::make(fpga_image::kIsolatedTarget, fpga_image::kIsolatedImageSize, 4712, 20);
   qv5917_driver::CustomResetParameters parameters = {};
   parameters.customNonIsolatedFpgaImage = space.place(nonIsolated.data(), nonIsolated.size());
   parameters.customNonIsolatedFpgaImageSize = nonIsolated.size();
   parameters.customIsolatedFpgaImage = space.place(isolated.data(), isolated.size());
   parameters.customIsolatedFpgaImageSize = isolated.size();
   return space.place(&parameters, sizeof parameters);
}

class LevelSweepTest : public FaultSweepTest, public ::testing::WithParamInterface<LevelCase>
{
protected:
   // A new session on the board (the one before it is closed: a reset invalidates it).
   void reopen(Road& road, qvsim::SessionId& session)
   {
      if (session != 0)
      {
         road.loader->close(session);
         session = 0;
      }
      ASSERT_EQ(road.loader->open(road.device, &session), 0);
   }
   // Brings the board to level with a reset from a new session, and opens a new one.
   void settle(Road& road, qvsim::SessionId& session, uint32_t level, const std::string& label)
   {
      reopen(road, session);
      const Reply reply = reset(*road.loader, session, level);
      EXPECT_EQ(reply.status, level == kFullySetUp ? 0 : kSetupLevelReached) << label;
      reopen(road, session);
      EXPECT_EQ(setupLevel(*road.loader, session), level) << label;
   }
};

TEST_P(LevelSweepTest, SweepsTheLevelsOwnCalls)
{
   const LevelCase c = GetParam();
   const uint32_t below = c.level - 1;
   const uint64_t heapAtStart = qvsim::heap::liveCount();
   {
      Road road;
      ASSERT_EQ(road.load(), 0);
      ASSERT_EQ(road.add(), 0);
      const uint64_t parameters = c.userImages ? placeUserImages(road.loader->userSpace()) : 0;
      qvsim::SessionId session = 0;
      settle(road, session, below, "before the sweep");
      ASSERT_FALSE(HasFailure());
      // The calls of a reset to N - 1 (a rule is armed that never fires, so that they are
      // counted), from N - 1 and from N: the same, as a reset tears down without creating.
      const auto countReset = [&](uint32_t target)
      {
         faults::failNth(faults::kAnyPoint, UINT64_MAX);
         const Reply counted = reset(*road.loader, session, target, parameters);
         const uint64_t calls = faults::calls(faults::kAnyPoint);
         faults::clearAll();
         reopen(road, session);
         EXPECT_EQ(counted.status, target == kFullySetUp ? 0 : kSetupLevelReached);
         return calls;
      };
      const uint64_t prefix = countReset(below);
      countReset(c.level);
      EXPECT_EQ(countReset(below), prefix) << "a reset's calls depend on the level it starts from";
      ASSERT_FALSE(HasFailure());

      // Each run starts where the one before it left the board.
      const uint64_t first = prefix > kOverlap ? prefix - kOverlap + 1 : 1;
      uint64_t n = first;
      for (; n < prefix + 100000; ++n)
      {
         std::string label = std::string(modeName(c.mode)) + " " + std::to_string(n) +
                             " (a reset to " + std::to_string(below) + " makes " +
                             std::to_string(prefix) + ")";
         bool hit = false;
         Reply reply;
         if (!armedRun(c.mode, n,
                       [&] { reply = reset(*road.loader, session, c.level, parameters); }, &hit,
                       &label))
         {
            road.loader.release();  // its state is not to be trusted after a halt
            break;
         }
         EXPECT_TRUE(answersClearly(reply)) << label;
         if (reply.ioctl == 0)
         {
            EXPECT_LE(reply.status, 0) << label << ": a reset answers success, its stop or an error";
         }
         reopen(road, session);
         const uint32_t reached = setupLevel(*road.loader, session);
         EXPECT_LE(reached, c.level) << label;
         if (HasFatalFailure() || !hit)
         {
            break;
         }
      }
      RecordProperty("runs", static_cast<int>(n - first + 1));
      if (road.loader)
      {
         settle(road, session, kFullySetUp, "after the sweep");
         road.loader->close(session);
         road.loader.reset();
      }
   }
   EXPECT_EQ(qvsim::heap::liveCount(), heapAtStart) << "kernel-heap blocks left";
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
}

std::vector<LevelCase> levelCases()
{
   std::vector<LevelCase> cases;
   for (const Mode mode : {Mode::OneCall, Mode::EveryCallFrom})
   {
      for (uint32_t level = 1; level <= kFullySetUp; ++level)
      {
         cases.push_back({level, mode, false});
      }
      cases.push_back({4, mode, true});
      cases.push_back({7, mode, true});
   }
   return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelSweepTest, ::testing::ValuesIn(levelCases()), nameOf);

}  // namespace
}  // namespace sweep
