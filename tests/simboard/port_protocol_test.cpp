// The timing-chip port accessor against the board's port engine, through BAR 0 as the driver
// maps it: command words and data transfers, the completion poll, its time-out on the virtual
// clock, and the two port maps over the accessor.

#include <gtest/gtest.h>

#include <optional>

#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceWindowAdapter.h>
#include <qvsim/clock.h>
#include <wexelTools/armgen/IOPort2RegMap.h>
#include <wexelTools/armgen/IsolationPortRegMap.h>
#include <wexelTools/portAccessor/TMX9PortAccessor.h>

#include "simboard_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;
using wexeltools::TMX9PortAccessor;

namespace
{

class PortProtocolTest : public SimBoardTest
{
protected:
   typedef nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> tWindow;
   typedef drevantsharedsource::PCIMemorySpaceWindowAdapter<tWindow> tAdapter;

   void SetUp() override
   {
      SimBoardTest::SetUp();
      clock.emplace(0);
      makeBoard();
      board->configureFpgas();
      const tWindow bar0 = mapBar0();
      window = tWindow(bar0.getAddress(), TMX9PortAccessor::tBusInterfaceMap::kWindowMappedSize);
      bim.emplace(&adapter);
      tStatus status;
      lock.create(status);
      ASSERT_TRUE(status.isSuccess());
      accessor.emplace(&*bim, 0, 2, lock);
      board->clearLog();
   }

   void TearDown() override
   {
      accessor.reset();
      lock.destroy();
      bim.reset();
      clock.reset();
      SimBoardTest::TearDown();
   }

   std::vector<uint32_t> commandWrites() const
   {
      std::vector<uint32_t> out;
      for (const BarAccess& a : accesses(true))
      {
         if (a.offset == bridge::kPortCommand)
         {
            out.push_back(static_cast<uint32_t>(a.value));
         }
      }
      return out;
   }

   std::optional<qvsim::VirtualClockScope> clock;
   tWindow window;
   tAdapter adapter{&window};
   std::optional<TMX9PortAccessor::tBusInterfaceMap> bim;
   nQVBRAL000::tMutex lock{};
   std::optional<TMX9PortAccessor> accessor;
};

TEST_F(PortProtocolTest, WritesAndReadsReachThePortRegisters)
{
   tStatus status;
   accessor->write32(0x08, 0x3F7F0171, status);
   accessor->write32(0x0C, 0x3F7F0171, status);  // same value: only the command is written
   board->setPortValue(0x84, 0xDEADBEEF);
   EXPECT_EQ(accessor->read32(0x84, status), 0xDEADBEEFu);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(board->portValue(0x08), 0x3F7F0171u);
   EXPECT_EQ(board->portValue(0x0C), 0x3F7F0171u);

   const std::vector<BarAccess> expected = {wr(0x68C, 4, 0x3F7F0171), wr(0x688, 4, 0x08000201),
                                            wr(0x688, 4, 0x0C000201), wr(0x688, 4, 0x84000202),
                                            rd(0x688, 4, 0x84000204), rd(0x68C, 4, 0xDEADBEEF)};
   EXPECT_EQ(board->log(), expected);

   const std::vector<PortTransaction> t = board->port().transactions();
   ASSERT_EQ(t.size(), 3u);
   EXPECT_TRUE(t[0].write && t[0].completed && t[0].port == 0 && t[0].selector == 2);
   EXPECT_FALSE(t[2].write);
   EXPECT_EQ(t[2].value, 0xDEADBEEFu);
}

TEST_F(PortProtocolTest, TheReadPollsUntilDoneAndTimesOutWhenItNeverComes)
{
   tStatus status;
   board->setPortValue(0x80, 0x11);
   // Done 50 us after the command: the polls at 0, 10, 30 and 70 us (sleeps growing from 10 us)
   // find it on the fourth.
   board->port().setCompletionDelay(50);
   EXPECT_EQ(accessor->read32(0x80, status), 0x11u);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(board->log(bridge::kPortCommand, 4).size(), 5u) << "one command, four polls";

   // A transaction that never completes: the poll gives up after 100 ms of virtual time
   // and the previous data soft copy comes back.
   board->port().setNeverComplete(true);
   const uint64_t start = qvsim::virtualTime();
   board->clearLog();
   EXPECT_EQ(accessor->read32(0x84, status), 0x11u);
   EXPECT_EQ(status.getCode(), TMX9PortAccessor::kReadTimeoutCode);
   EXPECT_GE(qvsim::virtualTime() - start, 100000000u);
   EXPECT_LT(qvsim::virtualTime() - start, 200000000u);
   for (const BarAccess& a : board->log())
   {
      EXPECT_NE(a.offset, bridge::kPortData) << "the data register is not read after a time-out";
   }
   for (int32_t sleep : qvsim::sleepLog())
   {
      EXPECT_LE(sleep, 100);
   }

   // With an error on entry nothing reaches the board.
   board->clearLog();
   EXPECT_EQ(accessor->read32(0x84, status), 0xFFFFFFFFu);
   accessor->write32(0x84, 1, status);
   EXPECT_TRUE(board->log().empty());
}

TEST_F(PortProtocolTest, PortMapsWorkThroughTheAccessor)
{
   wexeltools::tIOPort2RegMapWithOffset<0u> ioPort2(&*accessor);
   wexeltools::tIsolationPortRegMapWithOffset<0u> isolation(&*accessor);
   tStatus status;

   // The download's handshake on IO port 2: hold in reset, then enable and wait for ready.
   ioPort2.write(0x00000000, 1, false, status, 0);  // bit 0
   uint64_t value = 0;
   ioPort2.read(0x80000000, value, status, 0);
   EXPECT_EQ(value & 0x81, 0x01u);
   ioPort2.write(0x00000000, 0, false, status, 0);
   ioPort2.write(0x20000000, 1, false, status, 0);  // bit 1
   ioPort2.read(0x38000000, value, status, 0);      // bit 7
   EXPECT_EQ(value, 1u);

   // Isolation port: the strobe bits of the transmit phase control reach the port once.
   isolation.write(0x00000018, 1, false, status, 0);
   isolation.write(0x10000018, 1, false, status, 0);  // bit 2, kept
   EXPECT_TRUE(status.isSuccess());
   std::vector<uint32_t> phaseWrites;
   for (const PortTransaction& t : board->port().transactions())
   {
      if (t.write && t.address == 0x18)
      {
         phaseWrites.push_back(t.value);
      }
   }
   EXPECT_EQ(phaseWrites, (std::vector<uint32_t>{0x1, 0x4}));
   EXPECT_EQ(board->portValue(0x18), 0x4u);

   // A read-only debug word, refreshed over the port; a time-out keeps the soft copy.
   board->setPortValue(0x8C, 0x80000);
   ioPort2.read(0x7200008C, value, status, 0);  // bit 19
   EXPECT_EQ(value, 1u);
   board->port().setNeverComplete(true);
   ioPort2.read(0xC000008C, value, status, 0);
   EXPECT_EQ(status.getCode(), TMX9PortAccessor::kReadTimeoutCode);
}

}  // namespace
