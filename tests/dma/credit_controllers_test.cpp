// The transmit-credit controllers of channels 0 and 2 on the isolated-channel map's pairs
// (words 0x042/0x043 and 0x044/0x045 of the map at base 0x1000), over a recording front end.
#include <gtest/gtest.h>

#include <qv5917_driver/controllers/WexelDMAControllers.h>
#include <qvtest.h>

#include "regmaps/RegisterFakes.h"

namespace
{

using tMap = qv5917_driver::WexelDMAControllers::tIsoChannelRegMap;
using tCredits = qv5917_driver::WexelDMAControllers::tIsolatedCreditController;
using nQVBRALS100::tStatus;

class IsolatedCreditTest : public qvtest::KernelHeapTest
{
protected:
   regmaps_test::FakeFrontEnd port;
   tMap map{&port, 0x1000, 0, 0x800};
};

TEST_F(IsolatedCreditTest, StartStrobesBit16AndStopWaitsForStreamStopped)
{
   tCredits channel0(&map.IsoTxCreditControlRegT_0x043, &map.IsoTxCreditStatusRegT_0x042);
   tCredits channel2(&map.IsoTxCreditControlRegT_0x045, &map.IsoTxCreditStatusRegT_0x044);
   tStatus status;
   channel0.start(status);
   channel2.start(status);
   ASSERT_TRUE(status.isSuccess());
   ASSERT_EQ(port.writes().size(), 2u);
   EXPECT_EQ(port.writes()[0].offset, 0x1043u);
   EXPECT_EQ(port.writes()[0].value, 1u << 16);
   EXPECT_EQ(port.writes()[1].offset, 0x1045u);
   // The strobe bits left the soft copy: a second start writes again.
   EXPECT_EQ(map.IsoTxCreditControlRegT_0x043.getRegister() & 0xF0000u, 0u);

   port.clearLog();
   port.registers[0x1042] = 1u << 17;
   channel0.stop(status);
   EXPECT_TRUE(status.isSuccess());
   ASSERT_EQ(port.writes().size(), 1u);
   EXPECT_EQ(port.writes()[0].value, 1u << 17);
   EXPECT_EQ(port.reads().size(), 1u) << "stopped at the first poll";

   // A stream that never reports stopped times out with kStatusTimeout.
   port.registers[0x1044] = 0;
   channel2.getCleanupOperation()->cleanup(status);
   EXPECT_EQ(status.getCode(), nQVBRALS100::kStatusTimeout);
}

}  // namespace
