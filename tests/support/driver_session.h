// A whole-road fixture: the real driver loaded, the simulated board added and set up, and one
// session opened, so that a test issues calls with their exact blocks.
//
//   class MyCallsTest : public qvtest::DriverSessionTest {};
//   TEST_F(MyCallsTest, Something)
//   {
//      calls::storageMap_flush_Out out{};
//      EXPECT_EQ(call(calls::kCode_storageMap_flush, in, &out), 0);   // the status word
//   }
//
// A fixture that prepares the board before the driver sees it (a flash image, a register
// value) does so in its own SetUp and then calls DriverSessionTest::SetUp. TearDown closes the
// session, removes the board, unloads the driver and expects no kernel object left.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <board/board.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>
#include <qvtest.h>

namespace qvtest
{

class DriverSessionTest : public KernelHeapTest
{
protected:
   void SetUp() override
   {
      KernelHeapTest::SetUp();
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
      KernelHeapTest::TearDown();
   }

   // One call with the exact input block; the status word its output block ends with (the
   // whole block into out when given).
   template <class In, class Out>
   int32_t call(uint32_t code, In in, Out* out = nullptr)
   {
      const qvsim::IoctlOutcome outcome = loader->call(session, code, &in, sizeof in, sizeof(Out));
      EXPECT_EQ(outcome.output.size(), sizeof(Out));
      Out local{};
      std::memcpy(&local, outcome.output.data(), sizeof(Out));
      if (out != nullptr)
      {
         *out = local;
      }
      return local.status;
   }
   // Text (a name) placed in user memory: its address.
   uint64_t place(const std::string& text)
   {
      return loader->userSpace().place(text.data(), text.size());
   }
   std::vector<uint8_t> user(uint64_t address, size_t size)
   {
      std::vector<uint8_t> bytes(size);
      loader->userSpace().read(address, bytes.data(), size);
      return bytes;
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function = qvsim::board::makeBoardFunction(board);
   std::unique_ptr<qvsim::Loader> loader = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device = 0;
   qvsim::SessionId session = 0;
};

}  // namespace qvtest
