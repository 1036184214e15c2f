// The timing-chip port accessor against a port engine played behind the switched
// bus-interface window: command words, the data register, the completion poll and its
// time-out (on the virtual clock), and the port maps over the accessor.

#include <gtest/gtest.h>

#include <map>

#include <qvsim/clock.h>
#include <qvtest.h>
#include <wexelTools/portAccessor/TMX9PortAccessor.h>

#include "MapsUnderTest.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;
using wexeltools::TMX9PortAccessor;

namespace
{

// The port engine: a command write with bit 0 stores the data word at the port address, one
// with bit 1 loads it into the data register and sets the done bit after `readLatency` reads
// of the command register (never when `respond` is false).
class PortEngine
{
public:
   explicit PortEngine(FakeMemoryWindow& window) : window_(window)
   {
      window.onWrite = [this](uint32_t offset, uint8_t, uint64_t value)
      {
         if (offset != 0x688)
         {
            return;
         }
         commands.push_back(static_cast<uint32_t>(value));
         const uint32_t address = static_cast<uint32_t>(value >> 24);
         if (value & 1u)
         {
            port[address] = static_cast<uint32_t>(window_.peek(0x68C, 32));
         }
         if (value & 2u)
         {
            pendingRead = true;
            pendingAddress = address;
            pollsSeen = 0;
         }
      };
      window.onRead = [this](uint32_t offset, uint8_t)
      {
         if (offset != 0x688 || !pendingRead || !respond)
         {
            return;
         }
         if (pollsSeen++ >= readLatency)
         {
            window_.poke(0x68C, 32, port[pendingAddress]);
            window_.poke(0x688, 32, window_.peek(0x688, 32) | 4u);
            pendingRead = false;
         }
      };
   }

   std::map<uint32_t, uint32_t> port;
   std::vector<uint32_t> commands;
   bool respond = true;
   int readLatency = 0;
   bool pendingRead = false;
   uint32_t pendingAddress = 0;
   int pollsSeen = 0;

private:
   FakeMemoryWindow& window_;
};

class PortAccessorTest : public qvtest::KernelHeapTest
{
protected:
   typedef TMX9PortAccessor::tBusInterfaceMap tBim;

   void SetUp() override
   {
      KernelHeapTest::SetUp();
      qvsim::useVirtualClock(0);
      tStatus status;
      lock.create(status);
      ASSERT_TRUE(status.isSuccess());
   }
   void TearDown() override
   {
      lock.destroy();
      qvsim::resetClock();
      KernelHeapTest::TearDown();
   }

   std::vector<uint32_t> dataWrites() const
   {
      std::vector<uint32_t> out;
      for (const Access& a : window.writes())
      {
         if (a.offset == 0x68C)
         {
            out.push_back(static_cast<uint32_t>(a.value));
         }
      }
      return out;
   }

   FakeMemoryWindow window{tBim::kWindowMappedSize};
   PortEngine engine{window};
   tBim bim{&window};
   nQVBRAL000::tMutex lock{};
   TMX9PortAccessor accessor{&bim, 0, 2, lock};
};

TEST_F(PortAccessorTest, CommandWordsOfAWriteAndARead)
{
   tStatus status;
   accessor.write32(0x8, 0xCAFE, status);
   // The command bits are strobes: the soft copy keeps the rest and is clean.
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 0x08000200u);
   EXPECT_FALSE(bim.ConfigControlReg.isDirty());
   EXPECT_FALSE(bim.ConfigDataReg.isDirty());

   engine.port[0x84] = 0x600D;
   EXPECT_EQ(accessor.read32(0x84, status), 0x600Du);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(engine.commands, (std::vector<uint32_t>{0x08000201u, 0x84000202u}));
   EXPECT_EQ(engine.port[0x8], 0xCAFEu);
   // The poll left the word read back (done bit set) in the soft copy.
   EXPECT_EQ(bim.ConfigControlReg.getRegister(), 0x84000206u);
   EXPECT_FALSE(bim.ConfigControlReg.isDirty());
   EXPECT_EQ(window.reads().size(), 2u);  // one poll, one data read

   // A read at 0x24 with port 0 and selector 2.
   accessor.read32(0x24, status);
   EXPECT_EQ(engine.commands.back(), 0x24000202u);
}

TEST_F(PortAccessorTest, TheDataRegisterIsWrittenOnlyWhenItsValueChanges)
{
   tStatus status;
   accessor.write32(0x00, 0x55, status);
   accessor.write32(0x04, 0x55, status);
   EXPECT_EQ(dataWrites(), std::vector<uint32_t>{0x55});
   EXPECT_EQ(engine.commands.size(), 2u);

   // After a read that returned X, a write of X sends only the command.
   engine.port[0x10] = 0x77;
   EXPECT_EQ(accessor.read32(0x10, status), 0x77u);
   accessor.write32(0x14, 0x77, status);
   EXPECT_EQ(dataWrites(), std::vector<uint32_t>{0x55});
   EXPECT_EQ(engine.port[0x14], 0x77u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(PortAccessorTest, TheReadPollSleepsWithGrowingIntervals)
{
   engine.readLatency = 6;
   engine.port[0x20] = 0xABCD;
   std::vector<uint64_t> pollTimes;
   auto engineRead = window.onRead;
   window.onRead = [&](uint32_t offset, uint8_t width)
   {
      if (offset == 0x688)
      {
         pollTimes.push_back(qvsim::virtualTime());
      }
      engineRead(offset, width);
   };
   tStatus status;
   EXPECT_EQ(accessor.read32(0x20, status), 0xABCDu);
   EXPECT_EQ(status.getCode(), 0);
   // Seven polls, with sleeps of 10, 20, 40, 80, 100 and 100 microseconds between them.
   ASSERT_EQ(pollTimes.size(), 7u);
   const uint64_t sleeps[] = {10, 20, 40, 80, 100, 100};
   for (size_t i = 0; i < 6; ++i)
   {
      const uint64_t gapUs = (pollTimes[i + 1] - pollTimes[i]) / 1000u;
      EXPECT_GE(gapUs, sleeps[i]) << i;
      EXPECT_LE(gapUs, sleeps[i] + 2) << i;
   }
}

TEST_F(PortAccessorTest, AReadThatNeverCompletesTimesOut)
{
   tStatus status;
   engine.port[0x30] = 0x1111;
   EXPECT_EQ(accessor.read32(0x30, status), 0x1111u);
   engine.respond = false;
   const uint64_t start = qvsim::virtualTime();
   EXPECT_EQ(accessor.read32(0x34, status), 0x1111u);  // the data register's soft copy
   EXPECT_EQ(status.getCode(), -1074102147);
   EXPECT_GE(qvsim::virtualTime() - start, 100000u * 1000u);
   EXPECT_LT(qvsim::virtualTime() - start, 101000u * 1000u);

   // Later accesses do nothing on the error.
   const size_t logged = window.log.size();
   EXPECT_EQ(accessor.read32(0x30, status), 0xFFFFFFFFu);
   accessor.write32(0x30, 5, status);
   EXPECT_EQ(window.log.size(), logged);
}

TEST_F(PortAccessorTest, ThePortMapsReachThePortThroughTheAccessor)
{
   wexeltools::tIOPort2RegMapWithOffset<0u> ioPort{&accessor};
   wexeltools::tIsolationPortRegMapWithOffset<0u> isolation{&accessor};
   tStatus status;
   ioPort.write(0x0000000Cu, 2, false, status, 0);
   EXPECT_EQ(engine.port[0x0C], 2u);
   engine.port[0x00] = 0x81;
   EXPECT_EQ(ioPort.IoPort2ControlStatusRegister.readRegister(status), 0x81u);

   isolation.write(0x00000018u, 1, false, status, 0);  // strobe bit 0
   EXPECT_EQ(engine.port[0x18], 1u);
   EXPECT_EQ(isolation.IsoPortXilinxTxPhaseControlReg.getRegister(), 0u);
   EXPECT_EQ(status.getCode(), 0);

   // A port read that times out leaves the map's soft copy as it was.
   engine.respond = false;
   tStatus timeout;
   EXPECT_EQ(ioPort.IoPort2ControlStatusRegister.readRegister(timeout), 0x81u);
   EXPECT_EQ(timeout.getCode(), -1074102147);
   tStatus whole;
   ioPort.refreshRegMap(whole);
   EXPECT_EQ(whole.getCode(), -1074102147);
}

TEST_F(PortAccessorTest, UnsupportedOperationAndNarrowing)
{
   tStatus status;
   accessor.unsupportedOperation(status);
   EXPECT_EQ(status.getCode(), -1074102161);

   // A halt leaves the transaction's frame, and with it the transaction lock, behind.
   tStatus fresh;
   EXPECT_TRUE(qvtest::haltsOnce([&] { accessor.write32(0x100, 1, fresh); }));
   lock.release();
   TMX9PortAccessor wide{&bim, 0, 0x100, lock};
   tStatus other;
   EXPECT_TRUE(qvtest::haltsOnce([&] { wide.read32(0x10, other); }));
   lock.release();
}

}  // namespace
