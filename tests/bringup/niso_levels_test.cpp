// Setup levels 5 and 6 on the simulated board: the non-isolated objects register their maps
// and window, check the design's signature and keep checking it; the power-monitor level
// starts the transformer and calibrates both power monitors. A failing level leaves none of
// its names behind.

#include <string>

#include <board/board.h>
#include <qvsim/clock.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <pelmok/ARMDispatcher.h>

#include <qv5917_driver/QuelvarServices.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

using qvsim::board::BarAccess;
using qvsim::board::NonIsolatedFpga;

// Status codes the tests compare with the tracker's status after a failed setup. The first is also
// what a later hardware state check reports once the signature has changed.
constexpr int64_t kNisoSignatureMismatch = -1074116996;
constexpr int64_t kEngineBusy = -1074117857;

// The names of levels 5 and 6, after the level-3 names, in registration order.
const char* const kNisoMapNames =
    "StreamCircuitRegMap0\tStreamCircuitRegMap1\tStreamCircuitRegMap2\tMainMeasureStreamFifo\t"
    "MainSourceStreamFifo\tDebugMeasureStreamFifo\tQuelvarNisoFpgaRegMap\t"
    "Ina231PowerMonitorRegMap\tIna231RegMap12v\tIna231RegMap33v";

// Each test first records what the levels below leave, then runs setup to a chosen level and
// compares names, checks and registers against that record.
class NisoLevelsTest : public HelperTest
{
protected:
   NonIsolatedFpga& niso() { return sim_->board->nonIsolatedFpga(); }

   // The names that levels 1 to 4 register.
   void namesBelowLevelFive()
   {
      // The helper is local, so it is destroyed when this method returns, and the test that
      // follows builds its own helper from the start. Only the recorded strings and the checker
      // count outlive it.
      auto helper = makeHelper(4);
      mapsBelow = namesOf(*helper->service<pelmok::ARMDispatcher>());
      windowsBelow = namesOf(*helper->service<devicewindow::DeviceWindowDispatcher>());
      checkersBelow = helper->getHardwareStateCheckerComposite().size();
   }

   // Counts the logged writes to one register of the non-isolated FPGA. The log is cumulative, so
   // a test clears it just before the setup it wants to measure.
   uint64_t writesAt(uint64_t nisoOffset) const
   {
      uint64_t count = 0;
      for (const BarAccess& a : sim_->board->log())
      {
         // Logged offsets include the region's base, so the base is added to the register offset
         // before comparing. The bool adds 1 for a matching write and 0 for a read or another
         // register.
         count += a.write && a.offset == qvsim::board::region::kNonIsolatedFpga + nisoOffset;
      }
      return count;
   }

   std::string mapsBelow;
   std::string windowsBelow;
   uint64_t checkersBelow = 0;
};

TEST_F(NisoLevelsTest, LevelFiveRegistersTheNonIsolatedSideAndLevelSixPowersIt)
{
   namesBelowLevelFive();
   // Without this, accesses made by the level-4 helper would still be in the log when the
   // transformer writes are counted.
   sim_->board->clearLog();
   auto five = makeHelper(5);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 5);
   EXPECT_EQ(namesOf(*five->service<pelmok::ARMDispatcher>()), mapsBelow + "\t" + kNisoMapNames);
   EXPECT_EQ(namesOf(*five->service<devicewindow::DeviceWindowDispatcher>()), windowsBelow + "\tNisoFpgaWindow");
   EXPECT_EQ(five->getHardwareStateCheckerComposite().size(), checkersBelow + 1);
   // Level 5 only registers and checks; the transformer control must stay unwritten until level 6.
   EXPECT_EQ(writesAt(qvsim::board::niso::kTransformerControl), 0u);
   // The first helper goes before the log is cleared, so nothing it does while being destroyed is
   // counted among the writes of level 6.
   five.reset();

   sim_->board->clearLog();
   const uint64_t start = qvsim::virtualTime();
   auto six = makeHelper(6);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 6);
   EXPECT_EQ(tracker_.getStatus().getCode(), kSetupLevelReached);
   // Level 6 has to wait, and the wait shows on the virtual clock, which is compared as a
   // difference from the start value and not as an absolute time.
   EXPECT_GE(qvsim::virtualTime() - start, 1400000000u);
   // The count covers the whole run from level 1 to 6. The next check looks at the value left by
   // the last of the three writes.
   EXPECT_EQ(writesAt(qvsim::board::niso::kTransformerControl), 3u);
   EXPECT_EQ(niso().written(qvsim::board::niso::kTransformerControl), 0x000A0015u);
   // Register 5 of both monitor chips must hold the calibration word. The busy-engine test uses
   // the same register to show that calibration did not happen.
   EXPECT_EQ(niso().powerMonitor().chipRegister(0, 5), 0x0A00u);
   EXPECT_EQ(niso().powerMonitor().chipRegister(1, 5), 0x0A00u);

   // Teardown removes every name of the two levels.
   six.reset();
   // A new level-4 helper lists what is registered now, so a name left over from level 5 or 6
   // would make the string differ from the record.
   auto below = makeHelper(4);
   EXPECT_EQ(namesOf(*below->service<pelmok::ARMDispatcher>()), mapsBelow);
}

TEST_F(NisoLevelsTest, AWrongDesignFailsLevelFiveAndLeavesNoNameBehind)
{
   namesBelowLevelFive();
   // The value must change before setup runs, because level 5 compares it during setup. Level 15
   // is requested, yet the run has to stop with 4 as the last level reached.
   niso().at(qvsim::board::niso::kRequiredSignature).setValue(0x5917A5E0u);
   auto helper = makeHelper(15);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 4);
   EXPECT_EQ(tracker_.getStatus().getCode(), kNisoSignatureMismatch);
   EXPECT_EQ(taskMask(*helper), levelsUpTo(4));
   EXPECT_EQ(namesOf(*helper->service<pelmok::ARMDispatcher>()), mapsBelow);
   EXPECT_EQ(namesOf(*helper->service<devicewindow::DeviceWindowDispatcher>()), windowsBelow);
   EXPECT_EQ(helper->getHardwareStateCheckerComposite().size(), checkersBelow);
}

TEST_F(NisoLevelsTest, EveryHardwareStateQueryReadsTheSignatureAgain)
{
   auto helper = makeHelper(15);
   // A run through all requested levels up to 15 ends with code 0, unlike the level-6 run above,
   // which ends with kSetupLevelReached.
   ASSERT_EQ(tracker_.getStatus().getCode(), 0);
   tStatus fine;
   helper->getHardwareStateCheckerComposite().checkHardwareState(fine);
   EXPECT_EQ(fine.getCode(), 0);
   // Setup has already passed here, so only a fresh read of the register can notice the change. A
   // second status object keeps this result apart from the first query.
   niso().at(qvsim::board::niso::kRequiredSignature).setValue(0);
   tStatus changed;
   helper->getHardwareStateCheckerComposite().checkHardwareState(changed);
   EXPECT_EQ(changed.getCode(), kNisoSignatureMismatch);
}

TEST_F(NisoLevelsTest, AnEngineThatStaysBusyFailsLevelSix)
{
   // Level 5 does not depend on the engine and still succeeds, so the last level reached is 5.
   niso().powerMonitor().setBusyLongerThanAllowed(true);
   auto helper = makeHelper(15);
   EXPECT_EQ(tracker_.getCurrentSetupLevel(), 5);
   EXPECT_EQ(tracker_.getStatus().getCode(), kEngineBusy);
   EXPECT_EQ(taskMask(*helper), levelsUpTo(5));
   // The transformer was started; no monitor was calibrated.
   EXPECT_EQ(niso().written(qvsim::board::niso::kTransformerControl), 0x000A0015u);
   EXPECT_NE(niso().powerMonitor().chipRegister(0, 5), 0x0A00u);
   // The names of level 5 stay, since only level 6 failed. The name searched for is the last one
   // that level 5 registers.
   EXPECT_NE(namesOf(*helper->service<pelmok::ARMDispatcher>()).find("Ina231RegMap33v"), std::string::npos);
}

}  // namespace
}  // namespace bringup
