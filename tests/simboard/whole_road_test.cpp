// One register read from user mode down to the simulated board: the driver loaded by the
// stand-in loader, the board added and set up, a session opened, and the bridge signature
// read by map name through the register-access ioctl.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>
#include <qvtest.h>

#include "simboard_fixture.h"

namespace
{

namespace calls = qv5917_driver::calls;
using simboard_test::rd;

// Sends a single ioctl through a loaded driver and checks both ends of it: the block returned to
// the caller and the exact bus accesses the board logged. The members are built in declaration
// order, the function from the board. TearDown releases them in reverse, then checks that no
// kernel objects remain.
class WholeRoadTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      // Reset by hand because member destructors run only after TearDown, too late for the
      // live-object check below.
      loader.reset();
      function.reset();
      board.reset();
      clock.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function = qvsim::board::makeBoardFunction(board);
   std::unique_ptr<qvsim::Loader> loader = std::make_unique<qvsim::Loader>();
};

TEST_F(WholeRoadTest, ArmReadOfTheBridgeSignatureByMapName)
{
   ASSERT_EQ(loader->load(qvsim::realDriver()), 0);
   qvsim::DeviceId device = 0;
   ASSERT_EQ(loader->addDevice(*function, &device), 0);
   qvsim::SessionId session = 0;
   ASSERT_EQ(loader->open(device, &session), 0);

   const std::string name = "WEXEL_Ver23.3.0f121";
   calls::arm_read_In in = {};
   // The block carries the name as a user-space address and a length, here 19 bytes with no
   // terminator.
   in.nameAddress = loader->userSpace().place(name.data(), name.size());
   in.nameSize = name.size();
   in.registerId = 0xC0000000;
   // Drops the accesses logged during setup, so the comparison below sees just those of the ioctl.
   board->clearLog();
   const qvsim::IoctlOutcome out =
       loader->call(session, calls::kCode_arm_read, &in, sizeof in, sizeof(calls::arm_read_Out));

   EXPECT_EQ(out.status, 0);
   EXPECT_EQ(out.result, sizeof(calls::arm_read_Out));
   ASSERT_EQ(out.output.size(), sizeof(calls::arm_read_Out));
   // The value is 0x5917B51D in little-endian order.
   const uint8_t expectedBytes[8] = {0x1D, 0xB5, 0x17, 0x59, 0, 0, 0, 0};  // value, status 0
   EXPECT_EQ(std::memcmp(out.output.data(), expectedBytes, sizeof expectedBytes), 0);
   EXPECT_EQ(
       board->log(),
       (std::vector<qvsim::board::BarAccess>{rd(0x000, 4, qvsim::board::kBridgeChipSignature)}));

   // Undoes open, addDevice and load in reverse, before TearDown counts live objects.
   loader->close(session);
   loader->remove(device);
   loader->unload();
}

}  // namespace
