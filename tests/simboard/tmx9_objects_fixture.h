// The timing-chip objects of level 3 over a simulated board, built by hand: a virtual clock
// and the register dispatchers from SetUp, the checker composite and the objects when a test
// creates them; TearDown takes them down in reverse order before the board goes.
#pragma once

#include <optional>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>
#include <qvsim/clock.h>

#include "simboard_fixture.h"

namespace simboard_test
{

class TMX9ObjectsFixture : public SimBoardTest
{
protected:
   void SetUp() override
   {
      SimBoardTest::SetUp();
      clock.emplace(0);
      tStatus status;
      dispatchers.emplace(status);
   }
   void TearDown() override
   {
      objects.reset();
      checkers.reset();
      dispatchers.reset();
      clock.reset();
      SimBoardTest::TearDown();
   }

   std::optional<qvsim::VirtualClockScope> clock;
   std::optional<qv5917_driver::RegiDispatchers> dispatchers;
   std::optional<dravk::HardwareStateCheckerComposite> checkers;
   std::optional<qv5917_driver::TMX9Objects> objects;
};

}  // namespace simboard_test
