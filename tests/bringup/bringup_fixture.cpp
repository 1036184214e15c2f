/*
 * Builds and tears down what a helper test runs on: a simulated board, its PCI function and a
 * device over it, under a virtual clock. SetUp has to run before makeHelper, which falls back on
 * the device made there. Helpers made in one test share the fixture's tracker, event descriptor
 * and cooling state.
 */
#include "bringup_fixture.h"

#include <qvsim/clock.h>

namespace bringup
{

std::unique_ptr<FakeBoard> FakeBoard::make(qvsim::PciFunction& function)
{
   const nQVBRAL000::tPCIDeviceDescription description = qvtest::pciDescription(function);
   tStatus status;
   auto board = std::make_unique<FakeBoard>(description, status);
   EXPECT_TRUE(status.isSuccess());
   return board;
}

// The members initialize in declaration order, each from the one before, and are destroyed in
// reverse, so the device goes before its function.
HelperTest::SimulatedBoard::SimulatedBoard(uint16_t subsystemID)
    : board(std::make_shared<qvsim::board::Board>()),
      function(qvsim::board::makeBoardFunction(board, qvtest::boardPciConfig(subsystemID))),
      device(FakeBoard::make(*function))
{
}

void HelperTest::SetUp()
{
   qvtest::KernelHeapTest::SetUp();
   // Set-up sleeps (the transformer start-up of level 6 alone takes 1.4 s): virtual time.
   qvsim::useVirtualClock();
   initializeCPPRunTime();
   sim_ = std::make_unique<SimulatedBoard>(QV5917_PCI_SUBSYSTEM_ID_A);
}

void HelperTest::TearDown()
{
   // The device and board go while the run time is still up.
   sim_.reset();
   finalizeCPPRunTime();
   qvsim::resetClock();
   qvtest::KernelHeapTest::TearDown();
}

std::unique_ptr<qv5917_driver::QuelvarHelper> HelperTest::makeHelper(uint32_t target,
                                                                     FakeBoard* board)
{
   tracker_.restart(Level::fromValue(target));
   const qv5917_driver::CustomResetParameters noParameters = {};
   return std::make_unique<qv5917_driver::QuelvarHelper>(
       board != nullptr ? board : sim_->device.get(), eventDescriptor_, noParameters,
       &coolingModeState_, tracker_);
}

uint32_t HelperTest::taskMask(qv5917_driver::QuelvarHelper& helper)
{
   uint32_t mask = 0;
   for (uint32_t level = 1; level <= 14; ++level)
   {
      // Tasks at levels 1 and 3 give 0b1010; bit 0 stays clear, as in levelsUpTo.
      mask |= helper.hasTask(level) ? 1u << level : 0u;
   }
   return mask;
}

}  // namespace bringup
