// The front-end accessors of the drevantSharedSource library: the PCI memory-space adapter,
// the channel-prefix decorator, and the adapter that puts a platform window behind the
// memory-space interface of the register maps.

#include <gtest/gtest.h>

#include <drevantSharedSource/frontEndAccessors/ChannelBasedFrontEndAccessor.h>
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceAccessorAdapter.h>
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceWindowAdapter.h>
#include <qvtest.h>

#include "RegisterFakes.h"

using nQVBRALS100::tStatus;
using namespace regmaps_test;

namespace
{

class FrontEndAccessorTest : public qvtest::KernelHeapTest
{
};

TEST_F(FrontEndAccessorTest, PCIMemorySpaceAdapter)
{
   // In a window of 0x1400 bytes the last 32-bit word starts at 0x13FC, four bytes before the end.
   FakeMemoryWindow window{0x1400};
   drevantsharedsource::PCIMemorySpaceAccessorAdapter adapter{&window};
   tStatus status;
   window.poke(0x13FC, 32, 0x12345678u);
   EXPECT_EQ(adapter.read32(0x13FC, status), 0x12345678u);  // the last offset admitted
   adapter.write32(0xC0, 0xA5A5, status);
   // Offsets and values pass through the adapter unchanged, one access for each call and in call
   // order.
   EXPECT_EQ(window.log, (std::vector<Access>{R(32, 0x13FC, 0x12345678u), W(32, 0xC0, 0xA5A5)}));
   EXPECT_TRUE(window.outOfBounds.empty());
   EXPECT_EQ(status.getCode(), 0);

   tStatus failed;
   failed.setCode(-52000, "qv5917_driver", "x", 1);
   window.clearLog();
   // With an incoming error the read returns all ones without touching the window. A register can
   // hold that value too, so callers have to look at the status.
   EXPECT_EQ(adapter.read32(0xC0, failed), 0xFFFFFFFFu);
   adapter.write32(0xC0, 1, failed);
   EXPECT_TRUE(window.log.empty());
}

// Gives each channel its own block of 0x1000 bytes, so a prefix that is missing or added twice
// shows in the logged address.
class PrefixSource : public drevantsharedsource::ChannelOffsetSourceInterface
{
public:
   uint32_t getChannelOffset(uint32_t channel) const override { return channel * 0x1000u; }
};

TEST_F(FrontEndAccessorTest, ChannelPrefixDecorator)
{
   FakeFrontEnd inner;
   PrefixSource source;
   // For channel 1 the decorator adds 0x1000 to each offset before passing the access on, so 0x24
   // reaches the inner accessor as 0x1024.
   drevantsharedsource::ChannelBasedFrontEndAccessor decorator{1, &inner, source};
   tStatus status;
   inner.registers[0x1024] = 9;
   EXPECT_EQ(decorator.read32(0x24, status), 9u);
   decorator.write32(0x28, 3, status);
   EXPECT_EQ(inner.log, (std::vector<Access>{R(32, 0x1024, 9), W(32, 0x1028, 3)}));
   // Asking for the address makes no access; it gives the same sum that the reads and writes use.
   EXPECT_EQ(decorator.getChannelAddress(0x24), 0x1024u);

   tStatus failed;
   failed.setCode(-52005, "qv5917_driver", "x", 1);
   EXPECT_EQ(decorator.read32(0x24, failed), 0xFFFFFFFFu);
   // The log still holds the two earlier accesses, so the refused read never reached the inner
   // accessor.
   EXPECT_EQ(inner.log.size(), 2u);
}

// A platform-style window: non-virtual accesses, no 64-bit read.
struct PlatformWindow
{
   // Records the name of each method called, which shows that the adapter keeps the access width
   // and the order.
   std::vector<std::string> calls;
   // The reads return 1, 2 and 3 by width, so a call forwarded to the wrong width also gives a
   // wrong value.
   uint8_t read8(uint32_t)
   {
      calls.push_back("read8");
      return 1;
   }
   uint16_t read16(uint32_t)
   {
      calls.push_back("read16");
      return 2;
   }
   uint32_t read32(uint32_t)
   {
      calls.push_back("read32");
      return 3;
   }
   void write8(uint32_t, uint8_t) { calls.push_back("write8"); }
   void write16(uint32_t, uint16_t) { calls.push_back("write16"); }
   void write32(uint32_t, uint32_t) { calls.push_back("write32"); }
   // There is a 64-bit write but no 64-bit read, so an adapter that tried to forward the read
   // would not compile with this type.
   void write64(uint32_t, uint64_t) { calls.push_back("write64"); }
};

TEST_F(FrontEndAccessorTest, PlatformWindowBehindTheMemorySpaceInterface)
{
   PlatformWindow platform;
   drevantsharedsource::PCIMemorySpaceWindowAdapter<PlatformWindow> adapter{&platform};
   // Calls go through the base interface, as they do from a register map, so the virtual overrides
   // are what is tested.
   drevantsharedsource::MemorySpaceAccessorInterface& window = adapter;
   EXPECT_EQ(window.read8(0), 1u);
   EXPECT_EQ(window.read16(0), 2u);
   EXPECT_EQ(window.read32(0), 3u);
   window.write8(0, 0);
   window.write16(0, 0);
   window.write32(0, 0);
   window.write64(0, 0);
   EXPECT_EQ(platform.calls, (std::vector<std::string>{"read8", "read16", "read32", "write8",
                                                       "write16", "write32", "write64"}));
   std::string text;
   // The interface still has the 64-bit read, so the adapter must answer it: it halts with a
   // message instead of returning an invented value.
   EXPECT_TRUE(qvtest::haltsOnce([&] { window.read64(0); }, &text));
   EXPECT_NE(text.find("64-bit reads are not supported"), std::string::npos) << text;
}

}  // namespace
