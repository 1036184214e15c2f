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
#include <qvsim/loader.h>
#include <qvsim/usermem.h>
#include <board_accesses.h>
#include <driver_session.h>
#include <qvtest.h>

namespace simboard_test
{

namespace calls = qv5917_driver::calls;

class WholeRoadTest : public qvtest::DriverSessionTest
{
protected:
   // The whole output block of one call with the exact input block.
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

   std::vector<qvsim::board::BarAccess> writes() const { return qvtest::writesIn(*board); }
};

}  // namespace simboard_test
