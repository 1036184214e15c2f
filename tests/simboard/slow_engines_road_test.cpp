// The whole road on a board whose mailbox and power-monitor engine take their time: every
// isolated access completes 20 us after its address word, every monitor transfer 150 us after
// its request. The mailbox takes a new access only once it reports itself ready, the engine a
// request only once it reports itself idle; the board refuses anything else and the refusal
// fails the test (protocol_check.h). The bring-up to level 15, and two clients reading and
// writing isolated registers and both monitors at once, keep to both rules.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <board/iso_fpga.h>

#include "whole_road_fixture.h"

namespace
{

namespace calls = qv5917_driver::calls;

const std::string kIsoFpga = "QuelvarIsoFpgaRegMap_Ver4.6.0f106";
const std::string kMonitor12v = "Ina231RegMap12v_Ver4.6.0f106";
const std::string kMonitor33v = "Ina231RegMap33v_Ver4.6.0f106";
constexpr uint32_t kSignatureId = 0x80271A89u;
constexpr uint32_t kScratchId = 0x804C6D23u;  // a read-write word of the isolated FPGA, 0x633
constexpr uint32_t kAlertLimitId = 0x80608A95u;

class SlowEnginesRoadTest : public simboard_test::WholeRoadTest
{
protected:
   void SetUp() override
   {
      board->nonIsolatedFpga().mailbox().setLatency(20);
      board->nonIsolatedFpga().powerMonitor().setLatency(150);
      WholeRoadTest::SetUp();
   }

   // One client's calls on its own session: isolated reads and writes, monitor writes and
   // read-backs; the number of calls that did not answer as expected.
   int client(qvsim::SessionId s, uint32_t seed)
   {
      int wrong = 0;
      for (uint32_t i = 0; i < 20; ++i)
      {
         calls::arm_read_Out read = readAs(s, kIsoFpga, kSignatureId);
         wrong += read.status != 0 || read.value != qvsim::board::kIsolatedFpgaSignature;
         wrong += writeAs(s, kIsoFpga, kScratchId, seed + i) != 0;
         const std::string& monitor = (i % 2) != 0 ? kMonitor12v : kMonitor33v;
         wrong += writeAs(s, monitor, kAlertLimitId, (seed + i) & 0xFFFF) != 0;
         read = readAs(s, monitor, kAlertLimitId);
         wrong += read.status != 0;
      }
      return wrong;
   }

   calls::arm_read_Out readAs(qvsim::SessionId s, const std::string& name, uint32_t id)
   {
      calls::arm_read_In in{};
      in.nameAddress = place(name);
      in.nameSize = name.size();
      in.registerId = id;
      const qvsim::IoctlOutcome outcome =
          loader->call(s, calls::kCode_arm_read, &in, sizeof in, sizeof(calls::arm_read_Out));
      calls::arm_read_Out out{};
      std::memcpy(&out, outcome.output.data(), std::min(sizeof out, outcome.output.size()));
      return out;
   }

   int32_t writeAs(qvsim::SessionId s, const std::string& name, uint32_t id, uint32_t value)
   {
      calls::arm_write_In in{};
      in.nameAddress = place(name);
      in.nameSize = name.size();
      in.registerId = id;
      in.value = value;
      in.force = 1;
      const qvsim::IoctlOutcome outcome =
          loader->call(s, calls::kCode_arm_write, &in, sizeof in, sizeof(calls::arm_write_Out));
      calls::arm_write_Out out{};
      std::memcpy(&out, outcome.output.data(), std::min(sizeof out, outcome.output.size()));
      return out.status;
   }
};

TEST_F(SlowEnginesRoadTest, TheDriverWaitsForTheMailboxAndTheEngineAlsoWithTwoClients)
{
   qvsim::board::Mailbox& mailbox = board->nonIsolatedFpga().mailbox();
   qvsim::board::PowerMonitorEngine& engine = board->nonIsolatedFpga().powerMonitor();
   const auto level = call<calls::qv5917_getSetupLevel_Out>(calls::kCode_qv5917_getSetupLevel,
                                                            calls::qv5917_getSetupLevel_In{});
   EXPECT_EQ(level.status, 0);
   EXPECT_EQ(level.setupLevel, 15u);
   // The bring-up's own traffic: the level-6 calibration of both monitors among it.
   EXPECT_EQ(engine.chipRegister(0, 5), 0x0A00u);
   EXPECT_EQ(engine.chipRegister(1, 5), 0x0A00u);

   qvsim::SessionId other = 0;
   ASSERT_EQ(loader->open(device, &other), 0);
   mailbox.setLogging(false);
   std::atomic<int> otherWrong{0};
   std::thread second([&] { otherWrong = client(other, 0x5000); });
   const int wrong = client(session, 0x1000);
   second.join();
   loader->close(other);
   EXPECT_EQ(wrong, 0);
   EXPECT_EQ(otherWrong.load(), 0);
   EXPECT_EQ(mailbox.refusals(), 0u);
   EXPECT_EQ(engine.refusals(), 0u);
}

}  // namespace
