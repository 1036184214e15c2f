// The chassis power-monitor accessors against the board's power-monitor engine and its two
// INA231 monitors, through BAR 0 as the driver maps it: the request words, the idle and done
// waits with their time-outs on the virtual clock, the values that do not fit a transfer, the
// shared lock, and the INA231 maps over the accessors.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "niso_fixture.h"
#include "protocol_check.h"

using namespace simboard_test;
using namespace qvsim::board;

namespace
{

constexpr int64_t kEngineBusy = -1074117857;
constexpr int64_t kTransferNotDone = -1074117856;
constexpr uint64_t kConfig = 0x80324;

class PowerMonitorProtocolTest : public NisoBoardTest
{
protected:
   std::vector<uint64_t> configWords() const
   {
      std::vector<uint64_t> out;
      for (const BarAccess& a : accesses(true))
      {
         if (a.offset == kConfig)
         {
            out.push_back(a.value);
         }
      }
      return out;
   }
   PowerMonitorEngine& engine() { return niso->powerMonitor(); }
};

TEST_F(PowerMonitorProtocolTest, RequestWordsOfAWriteAndARead)
{
   tStatus status;
   monitor33v->write32(6, 0x8000, status);
   EXPECT_EQ(configWords(), std::vector<uint64_t>{0x010E8000});
   EXPECT_EQ(engineMap->Ina231ConfigReg.getRegister(), 0u);
   EXPECT_FALSE(engineMap->Ina231ConfigReg.isDirty());
   EXPECT_EQ(engine().chipRegister(1, 6), 0x8000u);

   board->clearLog();
   engine().setChipRegister(0, 2, 0x1234);
   EXPECT_EQ(monitor12v->read32(2, status), 0x1234u);
   EXPECT_EQ(configWords(), std::vector<uint64_t>{0x00420000});
   EXPECT_EQ(status.getCode(), 0);
   // Bits 16-31 of the read-back word (done among them) never reach the caller.
   EXPECT_NE(engineMap->Ina231ReadReg.getRegister() & 0x200000u, 0u);

   // A pointer from 8 to 255 addresses the pointer modulo 8.
   monitor12v->write32(0x0D, 0x0A00, status);
   EXPECT_EQ(engine().chipRegister(0, 5), 0x0A00u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(PowerMonitorProtocolTest, AnEngineBusyBeyondTheTimeoutWritesNothing)
{
   engine().setBusyLongerThanAllowed(true);
   tStatus status;
   const uint64_t start = qvsim::virtualTime();
   monitor12v->write32(5, 0x0A00, status);
   EXPECT_EQ(status.getCode(), kEngineBusy);
   EXPECT_TRUE(configWords().empty());
   EXPECT_GE(qvsim::virtualTime() - start, 500u * 1000u);
   EXPECT_LT(qvsim::virtualTime() - start, 700u * 1000u);

   tStatus readStatus;
   EXPECT_EQ(monitor12v->read32(5, readStatus), 0xFFFFFFFFu);
   EXPECT_EQ(readStatus.getCode(), kEngineBusy);
   EXPECT_TRUE(configWords().empty());
   EXPECT_EQ(powerLock.count, 0);
}

TEST_F(PowerMonitorProtocolTest, ATransferThatIsNeverDoneTimesOut)
{
   engine().setNeverDone(true);
   tStatus status;
   const uint64_t start = qvsim::virtualTime();
   EXPECT_EQ(monitor12v->read32(1, status), 0xFFFFFFFFu);
   EXPECT_EQ(status.getCode(), kTransferNotDone);
   EXPECT_EQ(configWords(), std::vector<uint64_t>{0x00410000});
   EXPECT_GE(qvsim::virtualTime() - start, 10000u * 1000u);
   EXPECT_LT(qvsim::virtualTime() - start, 14500u * 1000u);  // two more sleeps at most
   EXPECT_EQ(powerLock.count, 0);
}

TEST_F(PowerMonitorProtocolTest, SlowTransfersWaitWithGrowingSleeps)
{
   // The transfer takes `latency` microseconds of the board's clock. Idle wait: one read; the
   // done wait reads at once, then 100, 200 and 400 us apart, so it sees done on the first
   // read at or after the latency.
   struct Case
   {
      uint64_t latencyUs;
      size_t doneWaitReads;
   };
   for (const Case c : {Case{0, 1}, Case{50, 2}, Case{250, 3}, Case{500, 4}})
   {
      SCOPED_TRACE(c.latencyUs);
      board->clearLog();
      engine().setLatency(c.latencyUs);
      engine().setChipRegister(1, 4, 0x7777);
      tStatus status;
      const uint64_t start = qvsim::virtualTime();
      EXPECT_EQ(monitor33v->read32(4, status), 0x7777u);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_GE(qvsim::virtualTime() - start, c.latencyUs * 1000);
      EXPECT_EQ(valuesAt(false, 0x328).size(), 1 + c.doneWaitReads);
   }
}

// The engine takes a request only while it is idle: a request written while it is busy is
// refused, and the transfer in flight completes as asked. The accessors' road, which waits for
// idle before every request and after every write, is clean also with slow transfers.
TEST_F(PowerMonitorProtocolTest, ARequestWhileTheEngineIsBusyIsRefused)
{
   engine().setLatency(200);
   qvtest::ExpectProtocolViolations refused;
   board->write(kConfig, 4, 0x000D0A00);  // write 0x0A00 to pointer 5 of the 12 V monitor
   board->write(kConfig, 4, 0x000D1234);
   board->write(kConfig, 4, 0x00450000);  // a read of pointer 5
   qvsim::advanceVirtualTime(300u * 1000u);
   EXPECT_EQ(board->read(kConfig + 4, 4) & 0x20200000u, 0x00200000u);  // done, idle
   EXPECT_EQ(engine().chipRegister(0, 5), 0x0A00u);
   ASSERT_EQ(engine().transfers().size(), 1u);
   EXPECT_EQ(engine().refusals(), 2u);
   ASSERT_EQ(refused.violations().size(), 2u);
   EXPECT_EQ(refused.violations()[0].block, "powerMonitorEngine");
   EXPECT_EQ(refused.violations()[0].what,
             "write request 0x000D1234 written while the engine was busy");
   EXPECT_EQ(refused.violations()[1].what,
             "read request 0x00450000 written while the engine was busy");

   tStatus status;
   monitor33v->write32(7, 0x1111, status);
   monitor12v->write32(7, 0x2222, status);
   EXPECT_EQ(monitor33v->read32(7, status), 0x1111u);
   EXPECT_EQ(monitor12v->read32(5, status), 0x0A00u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(refused.violations().size(), 2u);
}

struct OutOfRangeCase
{
   const char* name;
   bool write;
   uint32_t offset;
   uint32_t value;
};

class PowerMonitorRangeTest : public PowerMonitorProtocolTest,
                              public ::testing::WithParamInterface<OutOfRangeCase>
{
};

TEST_P(PowerMonitorRangeTest, ValuesThatDoNotFitATransferAreRefused)
{
   const OutOfRangeCase c = GetParam();
   tStatus status;
   if (c.write)
   {
      monitor12v->write32(c.offset, c.value, status);
   }
   else
   {
      EXPECT_EQ(monitor12v->read32(c.offset, status), 0xFFFFFFFFu);
   }
   EXPECT_EQ(status.getCode(), -52005);
   EXPECT_TRUE(board->log().empty());
   EXPECT_EQ(powerLock.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Refused, PowerMonitorRangeTest,
                         ::testing::Values(OutOfRangeCase{"WriteValueOf17Bits", true, 5, 0x10000},
                                           OutOfRangeCase{"WritePointerAbove255", true, 0x100, 1},
                                           OutOfRangeCase{"ReadPointerAbove255", false, 0x105, 0}),
                         [](const ::testing::TestParamInfo<OutOfRangeCase>& info)
                         { return info.param.name; });

TEST_F(PowerMonitorProtocolTest, TheInaMapsReachTheMonitorsThroughTheAccessors)
{
   tIna231RegMap map12v(&*monitor12v, 0, 0, 0xFFFFFFFFu);
   tIna231RegMap map33v(&*monitor33v, 0, 0, 0xFFFFFFFFu);
   tStatus status;
   map12v.write(0x80E12FD5, 0x0A00, false, status, 0);  // calibration
   map33v.write(0x00E12FD5, 0x0A00, false, status, 0);  // calibration by its field
   EXPECT_EQ(engine().chipRegister(0, 5), 0x0A00u);
   EXPECT_EQ(engine().chipRegister(1, 5), 0x0A00u);
   engine().setChipRegister(1, 2, 0x4D2);
   uint64_t value = 0;
   map33v.read(0x400953C7, value, status, 0);  // bus voltage
   EXPECT_EQ(value, 0x4D2u);
   EXPECT_EQ(status.getCode(), 0);

   // A user-mode write of a value that does not fit the chip's 16 bits: refused, no transfer,
   // and the record stays dirty as after any failed flush.
   board->clearLog();
   tStatus refused;
   map12v.write(0x80608A95, 0x12345, false, refused, 0);
   EXPECT_EQ(refused.getCode(), -52005);
   EXPECT_TRUE(board->log().empty());
   EXPECT_TRUE(map12v.Ina231AlertLimitReg.isDirty());

   // A forced whole-map flush makes four transfers: pointers 0, 5, 6, 7.
   map33v.Ina231AlertLimitReg.setRegister(0x7FFF);
   board->clearLog();
   engine().clearTransfers();
   map33v.flushRegMap(true, status);
   EXPECT_EQ(status.getCode(), 0);
   std::vector<unsigned> pointers;
   for (const PowerMonitorTransfer& t : engine().transfers())
   {
      EXPECT_TRUE(t.write);
      EXPECT_EQ(t.device, 1u);
      pointers.push_back(t.pointer);
   }
   EXPECT_EQ(pointers, (std::vector<unsigned>{0, 5, 6, 7}));
}

TEST_F(PowerMonitorProtocolTest, TheSharedLockSerialisesBothMonitors)
{
   powerLock.acquire();
   // The owner re-enters: depth 1 again afterwards.
   tStatus status;
   monitor12v->read32(0, status);
   EXPECT_EQ(powerLock.count, 1);
   EXPECT_EQ(status.getCode(), 0);

   std::atomic<bool> done{false};
   std::thread other(
       [&]
       {
          tStatus otherStatus;
          monitor33v->write32(7, 0x1111, otherStatus);
          done = true;
       });
   for (int i = 0; i < 50 && !done; ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   EXPECT_FALSE(done);
   EXPECT_EQ(engine().transfers().size(), 1u);
   powerLock.release();
   other.join();
   EXPECT_EQ(engine().chipRegister(1, 7), 0x1111u);
}

}  // namespace
