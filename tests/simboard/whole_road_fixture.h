// The whole road from user mode: the driver loaded, the simulated board added and set up, one
// session open; calls go through the ioctl road with their exact blocks, and the tests read
// the board's traffic and the blocks that come back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>
#include <qvtest.h>

namespace simboard_test
{

namespace calls = qv5917_driver::calls;

class WholeRoadTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      ASSERT_EQ(loader->load(qvsim::realDriver()), 0);
      ASSERT_EQ(loader->addDevice(*function, &device), 0);
      ASSERT_EQ(loader->open(device, &session), 0);
   }

   void TearDown() override
   {
      loader->close(session);
      loader->remove(device);
      loader->unload();
      loader.reset();
      function.reset();
      board.reset();
      clock.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   template <class Out, class In>
   Out call(uint32_t code, const In& in)
   {
      const qvsim::IoctlOutcome outcome = loader->call(session, code, &in, sizeof in, sizeof(Out));
      EXPECT_EQ(outcome.output.size(), sizeof(Out));
      Out out{};
      std::memcpy(&out, outcome.output.data(), sizeof out);
      return out;
   }

   calls::arm_read_Out armRead(const std::string& name, uint32_t registerId)
   {
      calls::arm_read_In in{};
      in.nameAddress = loader->userSpace().place(name.data(), name.size());
      in.nameSize = name.size();
      in.registerId = registerId;
      const auto out = call<calls::arm_read_Out>(calls::kCode_arm_read, in);
      loader->userSpace().unmap(in.nameAddress);
      return out;
   }

   int32_t armWrite(const std::string& name, uint32_t registerId, uint32_t value)
   {
      calls::arm_write_In in{};
      in.nameAddress = loader->userSpace().place(name.data(), name.size());
      in.nameSize = name.size();
      in.registerId = registerId;
      in.value = value;
      in.force = 1;
      const auto out = call<calls::arm_write_Out>(calls::kCode_arm_write, in);
      loader->userSpace().unmap(in.nameAddress);
      return out.status;
   }

   std::vector<qvsim::board::BarAccess> writes() const
   {
      std::vector<qvsim::board::BarAccess> out;
      for (const qvsim::board::BarAccess& a : board->log())
      {
         if (a.write)
         {
            out.push_back(a);
         }
      }
      return out;
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function = qvsim::board::makeBoardFunction(board);
   std::unique_ptr<qvsim::Loader> loader = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device = 0;
   qvsim::SessionId session = 0;
};

}  // namespace simboard_test
