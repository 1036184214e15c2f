// The PCI device: its properties (twelve, or sixteen with PCI Express), the slot path, the
// capability walk (bounded on a cyclic list), the DMA mask, window mapping with the
// bounds-checked memory-space accessor, and the interrupt reservations.

#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceWindowAdapter.h>
#include <qvbral/protons/pci/pciConfigSpace.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvsim/faults.h>
#include <qvsim/registry.h>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

using nQVBRAL000::tPCIDeviceDescription;
using Accessor = nQVBRAL000::tPCIMemorySpaceAccessorDebug<false>;

// Adds to the fixture what the PCI tests share: removal of simulated bridges and a view of the
// registered PCI properties.
class PciTest : public LifecycleTest
{
protected:
   void TearDown() override
   {
      // Bridges are registered outside the fixture's objects, so without this the next test's slot
      // path could run through them.
      qvsim::clearPciBridges();
      LifecycleTest::TearDown();
   }

   // The registered PCI properties of the device, in order (the device's own one is last).
   std::vector<qvsim::RegisteredProperty> pciProperties()
   {
      std::vector<qvsim::RegisteredProperty> all =
          qvsim::registeredProperties(loader_->deviceHandle(deviceId_));
      std::vector<qvsim::RegisteredProperty> pci;
      for (const qvsim::RegisteredProperty& property : all)
      {
         // Selects by scope and keeps the order of registration, which lets the tests address
         // properties by index.
         if (property.scope == nQVBRAL000::kPropertyScopePCI)
         {
            pci.push_back(property);
         }
      }
      return pci;
   }
};

// A cycle PM (0x40) -> MSI (0x50) -> PM in the function's capability list; the PCI Express
// capability at 0x60 is cut off.
void makeCapabilityCycle(qvsim::PciFunction& function)
{
   // The byte after a capability's ID holds the offset of the next entry. With 0x41 pointing to
   // 0x50 and 0x51 back to 0x40, the walk would go 0x40, 0x50, 0x40 and so on, never reaching
   // 0x60.
   function.setConfigByte(0x41, 0x50);
   function.setConfigByte(0x51, 0x40);
}

// One board set-up and the number of PCI properties it should give. The link width is the
// negotiated one, and cycle cuts the PCI Express entry out of the capability list.
struct PropertyCase
{
   const char* name;
   bool pciExpress;
   uint8_t linkWidth;
   bool cycle;
   size_t count;
};

class PropertyCountTest : public PciTest, public ::testing::WithParamInterface<PropertyCase>
{
};

TEST_P(PropertyCountTest, TwelveOrSixteen)
{
   const PropertyCase& c = GetParam();
   qvsim::PciFunctionConfig config = boardPciConfig();
   config.pciExpress = c.pciExpress;
   // The maximum values (3 and 8) differ from the current speed and the widths used by the cases,
   // so swapped properties would show.
   config.maxLinkSpeed = 3;
   config.maxLinkWidth = 8;
   config.linkSpeed = 2;
   config.linkWidth = c.linkWidth;
   config.numaNode = -1;
   // Without a cycle the null pointer becomes an empty std::function, and addBoard skips the
   // prepare step.
   addBoard(config, c.cycle ? makeCapabilityCycle : nullptr);

   const std::vector<qvsim::RegisteredProperty> properties = pciProperties();
   // Must be an ASSERT: the code below indexes the vector up to count - 1.
   ASSERT_EQ(properties.size(), c.count);
   EXPECT_EQ(device_->getPropertyCount(), c.count);
   const char* const names[16] = {"busType",
                                  "busSubType",
                                  "pciBusNumber",
                                  "pciDeviceNumber",
                                  "pciFunctionNumber",
                                  "pciVendorID",
                                  "pciDeviceID",
                                  "pciSubsystemVendorID",
                                  "pciSubsystemID",
                                  "pciRevision",
                                  "numaNode",
                                  "pciSlotPath",
                                  "pcieMaxLinkWidth",
                                  "pcieLinkWidth",
                                  "pcieMaxTransferRate",
                                  "pcieTransferRate"};
   // The first twelve names are common to all cases; the four link properties at 12 to 15 are
   // compared only when sixteen are expected.
   for (size_t i = 0; i < c.count; ++i)
   {
      EXPECT_EQ(properties[i].name, names[i]);
   }
   const bool express = c.count == 16;
   EXPECT_EQ(properties[0].asU32(), 0x20706369u);
   // The subtype differs from the bus type only when the PCI Express properties are present.
   EXPECT_EQ(properties[1].asU32(), express ? 0x70636965u : 0x20706369u);
   EXPECT_EQ(properties[3].asU32(), 3u);
   EXPECT_EQ(properties[5].asU32(), QV5917_PCI_VENDOR_ID);
   EXPECT_EQ(properties[8].asU32(), QV5917_PCI_SUBSYSTEM_ID_A);
   EXPECT_EQ(properties[10].asU32(), 0xFFFFFFFFu);  // NUMA node -1
   EXPECT_EQ(properties[10].value.size(), 4u);
   // The last element packs device and function into one byte: device 3, function 0 gives 3 * 8 +
   // 0 = 0x18.
   EXPECT_EQ(properties[11].asText(), "0000:00:18");
   if (express)
   {
      EXPECT_EQ(properties[12].asU32(), 8u);
      EXPECT_EQ(properties[13].asU32(), c.linkWidth);
      EXPECT_EQ(properties[14].asU32(), 3u);
      EXPECT_EQ(properties[15].asU32(), 2u);
   }
   else
   {
      // Holds even where the board is configured with width 4, because the capability is absent or
      // cannot be reached.
      EXPECT_EQ(device_->getDeviceDescription().negotiatedLinkWidth, 0);
   }
}

// Twelve properties are expected for three different reasons: a link width of 0, no PCI Express
// capability, and a capability hidden behind a cycle.
INSTANTIATE_TEST_SUITE_P(Cases, PropertyCountTest,
                         ::testing::Values(PropertyCase{"PciExpress", true, 4, false, 16},
                                           PropertyCase{"LinkWidthZero", true, 0, false, 12},
                                           PropertyCase{"NoPciExpressCapability", false, 4, false,
                                                        12},
                                           PropertyCase{"CyclicCapabilityList", true, 4, true, 12}),
                         [](const ::testing::TestParamInfo<PropertyCase>& info)
                         { return std::string(info.param.name); });

// One PCI bridge: its own position, then the range of buses behind it, from secondary to
// subordinate, within its domain.
struct Hop
{
   uint16_t bus;
   uint8_t device;
   uint8_t function;
   uint16_t secondary;
   uint16_t subordinate;
   uint16_t domain;
};

// The board's domain and bus, the bridges around it and the path expected. Device and function are
// 0 in every case, so each path ends in 00.
struct SlotPathCase
{
   const char* name;
   uint16_t domain;
   uint8_t bus;
   std::vector<Hop> bridges;
   const char* path;
};

class SlotPathTest : public PciTest, public ::testing::WithParamInterface<SlotPathCase>
{
};

TEST_P(SlotPathTest, FollowsTheBridgesToTheDevice)
{
   const SlotPathCase& c = GetParam();
   // The bridges are registered before the board is added, so they are in place when the driver
   // builds the device.
   for (const Hop& hop : c.bridges)
   {
      nQVOXM_tPCIBridgeRecord record = {};
      record.bus = hop.bus;
      record.device = hop.device;
      record.function = hop.function;
      record.secondaryBus = hop.secondary;
      record.subordinateBus = hop.subordinate;
      record.domain = hop.domain;
      qvsim::addPciBridge(record);
   }
   qvsim::PciFunctionConfig config = boardPciConfig();
   config.domain = c.domain;
   config.bus = c.bus;
   config.device = 0;
   config.function = 0;
   addBoard(config);
   EXPECT_STREQ(device_->getSlotPath(), c.path);
}

// The path is the domain, the root's index, one device and function byte per bridge, then the
// board's own. Behind two bridges, device 1 function 0 gives 08 and device 0 function 0 gives 00;
// the third bridge also claims bus 2 but lies in domain 1 and must be ignored. In the last case
// bus 5 hangs off bus 4, outside the first bridge's range 1 to 3, so bus 4 counts as a second root
// with index 01, and its bridge, function 1, gives 01.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotPathTest,
    ::testing::Values(
        SlotPathCase{"OnTheRootBus", 0, 0, {}, "0000:00:00"},
        SlotPathCase{"BehindTwoBridges",
                     0,
                     2,
                     {{0, 1, 0, 1, 5, 0}, {1, 0, 0, 2, 2, 0}, {0, 3, 0, 2, 2, 1}},
                     "0000:00:08:00:00"},
        SlotPathCase{
            "UnderTheSecondRoot", 2, 5, {{0, 2, 0, 1, 3, 2}, {4, 0, 1, 5, 5, 2}}, "0002:01:01:00"}),
    [](const ::testing::TestParamInfo<SlotPathCase>& info)
    { return std::string(info.param.name); });

// ---------------------------------------------------------------- capability walk

class CapabilityTest : public qvtest::KernelHeapTest
{
protected:
   // Needs neither loader nor driver: findPCICapability is given only a description, and the
   // function's handle in it leads to the simulated config space.
   CapabilityTest() : function_(boardPciConfig())
   {
      description_.busType = nQVBRAL200_kBusTypePCI;
      description_.kernelPCIHandle = function_.handle();
   }
   uint8_t find(uint8_t id, int64_t* code)
   {
      // A fresh status for each search, so the code of a failed one cannot carry over into the
      // next.
      tStatus status;
      const uint8_t offset = nQVBRAL000::findPCICapability(id, &description_, status);
      *code = status.getCode();
      return offset;
   }

   qvsim::PciFunction function_;
   tPCIDeviceDescription description_ = {};
};

TEST_F(CapabilityTest, FindsEntriesAndStopsOnACycle)
{
   int64_t code = 0;
   EXPECT_EQ(find(0x10, &code), 0x60);
   EXPECT_EQ(code, 0);
   EXPECT_EQ(find(0x05, &code), 0x50);
   // An ID that is not in the list gives offset 0 together with a code, so callers need not rely
   // on the offset alone.
   EXPECT_EQ(find(0x09, &code), 0);
   EXPECT_EQ(code, -52006);

   makeCapabilityCycle(function_);
   // Still found, because the entry at 0x50 is reached before the list loops back.
   EXPECT_EQ(find(0x05, &code), 0x50);
   EXPECT_EQ(find(0x09, &code), 0);  // returns instead of walking the cycle for ever
   EXPECT_EQ(code, -52006);
   EXPECT_EQ(find(0x10, &code), 0);  // and the PCI Express fallback finds nothing either
   EXPECT_EQ(code, -52006);
}

TEST_F(CapabilityTest, PciExpressFallsBackToTheHeaderHint)
{
   function_.setConfigByte(0x61, 0x00);
   function_.setConfigByte(0x60, 0x11);  // the list no longer shows PCI Express
   function_.setConfigByte(0x0F, 0x18);  // 4 * 0x18 = 0x60
   // The entry at 0x60 gets its PCI Express ID back so that the hint lands on a real one; ending
   // the list at 0x50 is what now hides it from the walk.
   function_.setConfigByte(0x60, 0x10);
   function_.setConfigByte(0x51, 0x00);  // list ends at MSI
   int64_t code = 0;
   EXPECT_EQ(find(0x10, &code), 0x60);
   EXPECT_EQ(code, 0);
   function_.setConfigByte(0x0F, 0x08);  // 0x20: below the capability area
   EXPECT_EQ(find(0x10, &code), 0);
   EXPECT_EQ(code, -52006);
   function_.setConfigWord(0x06, 0);  // no capability list at all
   // Puts the hint back to 0x60 after the step above moved it to 0x20, leaving it as the only way
   // to the entry.
   function_.setConfigByte(0x0F, 0x18);
   EXPECT_EQ(find(0x10, &code), 0x60);
}

TEST_F(CapabilityTest, AFailedReadIsAKernelFailure)
{
   function_.setConfigAccessFails(true);
   int64_t code = 0;
   EXPECT_EQ(find(0x10, &code), 0);
   // Differs from the -52006 of an absent capability, so a caller can tell a failed read from a
   // missing entry.
   EXPECT_EQ(code, -52008);
   function_.setConfigAccessFails(false);
}

// ---------------------------------------------------------------- DMA, windows, interrupts

TEST_F(PciTest, ARefused64BitMaskFallsBackTo32Bits)
{
   addBoard();
   using nQVBRAL000::tDMAConfiguration;
   // The refusing pass comes second and starts from the 64-bit mask set by the first, so a mask
   // left unchanged would be noticed.
   for (bool refuse : {false, true})
   {
      function_->setRefuse64BitDma(refuse);
      tStatus status;
      device_->configureDMA(tDMAConfiguration::kDMAType64Bit, status);
      // The fallback is not reported as an error; the caller learns of it from the DMA type.
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(device_->getDMAConfiguration().getDMAType(),
                refuse ? tDMAConfiguration::kDMAType32Bit : tDMAConfiguration::kDMAType64Bit);
      EXPECT_EQ(function_->dmaMask(), refuse ? 0xFFFFFFFFull : ~0ull);
      // Compares addresses: the configuration must refer to the device's own description, not to a
      // copy.
      EXPECT_EQ(device_->getDMAConfiguration().getDeviceDescription(),
                &device_->getDeviceDescription());
   }
}

TEST_F(PciTest, TheAccessorChecksEveryAccessAgainstTheMapping)
{
   addBoard();
   tStatus status;
   const uint64_t size = device_->getMemoryWindowSize(0);
   void* address = device_->mapMemoryWindow(0, status, 0);
   ASSERT_NE(address, nullptr);
   Accessor window(address, size);
   // The same memory seen from the board's side, so values can be checked without going through
   // the accessor under test.
   auto bar = std::static_pointer_cast<qvsim::MemoryBar>(function_->barDevice(0));
   bar->poke(size - 4, 4, 0xA5A5F00D);
   EXPECT_EQ(window.read32(size - 4), 0xA5A5F00Du);
   // The top byte of 0xA5A5F00D lies at the highest address, as the window is little-endian.
   EXPECT_EQ(window.read8(size - 1), 0xA5);
   window.write16(size - 2, 0x1234);
   EXPECT_EQ(bar->peek(size - 2, 2), 0x1234u);
   window.write64(size - 8, 0x0102030405060708ull);
   EXPECT_EQ(bar->peek(size - 8, 8), 0x0102030405060708ull);
   // The register maps reach the window through their adapter.
   drevantsharedsource::PCIMemorySpaceWindowAdapter<Accessor> adapter(&window);
   // The low half of the 64-bit value just written lies at the lower address, hence 0x05060708.
   EXPECT_EQ(adapter.read32(static_cast<uint32_t>(size - 8)), 0x05060708u);
   // Empties the log so that an entry found after the cases can only come from an access that
   // should have been refused.
   bar->clearLog();

   // Most cases overrun the window by one byte: read32(size - 3) ends at offset size. The write32
   // at ~0ull - 1 is different: adding 3 wraps round to 1 in 64-bit arithmetic, which is below the
   // size, so the accessor must catch the wrap as well.
   struct Case
   {
      std::function<void()> access;
      const char* text;
      const char* message;
   } cases[] = {
       {[&] { window.read32(size - 3); }, "ASSERT(offset + 3 < _mappedSize)",
        "Attempt to read out of bounds"},
       {[&] { window.read16(size - 1); }, "ASSERT(offset + 1 < _mappedSize)",
        "Attempt to read out of bounds"},
       {[&] { window.read8(size); }, "ASSERT(offset < _mappedSize)",
        "Attempt to read out of bounds"},
       {[&] { window.write32(~0ull - 1, 0); }, "ASSERT(offset + 3 < _mappedSize)",
        "Attempt to write out of bounds"},
       {[&] { window.write8(size, 0); }, "ASSERT(offset < _mappedSize)",
        "Attempt to write out of bounds"},
       {[&] { window.write64(size - 7, 0); }, "ASSERT(offset + 7 < _mappedSize)",
        "Attempt to write out of bounds"},
   };
   for (const Case& c : cases)
   {
      std::string output;
      EXPECT_TRUE(qvtest::haltsOnce(c.access, &output)) << c.text;
      EXPECT_NE(output.find(c.text), std::string::npos) << output;
      EXPECT_NE(output.find(c.message), std::string::npos) << output;
   }
   EXPECT_TRUE(bar->log().empty());  // the refused accesses never reached the BAR
   device_->unmapMemoryWindow(0, address, 0);
   // Unmapping a null address must be accepted.
   device_->unmapMemoryWindow(0, nullptr, 0);
}

TEST_F(PciTest, MapsPartsOfAWindowAndCopiesTheDescription)
{
   addBoard();
   auto bar = std::static_pointer_cast<qvsim::MemoryBar>(function_->barDevice(0));
   bar->poke(0x1000, 4, 0xCAFE0001);
   tStatus status;
   nQVBRAL000::tPhysicalKVAMap map;
   void* part = device_->mapMemoryWindowToKernel(0, 0x1000, 0x1000, map, status, 0);
   ASSERT_NE(part, nullptr);
   EXPECT_EQ(map._mapping, part);
   // The mapping starts at window offset 0x1000, so the value stored there is read at offset 0 of
   // the part.
   EXPECT_EQ(Accessor(part, 0x1000).read32(0), 0xCAFE0001u);
   // A map that still holds a mapping must not be given a second one; unmap() has to come first.
   EXPECT_TRUE(
       qvtest::haltsOnce([&] { device_->mapMemoryWindowToKernel(0, 0, 0x1000, map, status, 0); }));
   // The range would end at 0x8000 + 0x9000 = 0x11000, beyond the 0x10000 bytes of the BAR.
   EXPECT_TRUE(qvtest::haltsOnce(
       [&] { device_->mapMemoryWindowToKernel(0, 0x8000, 0x9000, map, status, 0); }));
   map.unmap();
   EXPECT_FALSE(map.isMapped());
   {
      // The fault lasts until the end of this block, so the calls after it work normally again.
      qvsim::faults::ScopedFault refused("mapPhysicalToKernel", 1);
      EXPECT_EQ(device_->mapMemoryWindowToKernel(0, 0, 0x1000, map, status, 0), nullptr);
      EXPECT_EQ(status.getCode(), -52000);
   }

   // A new status, because the refused mapping has left its code in the other one.
   tStatus configStatus;
   nQVBRAL000::tPCIDeviceDescription* accessor = device_->createConfigSpaceAccessor(configStatus);
   ASSERT_NE(accessor, nullptr);
   EXPECT_EQ(nQVBRAL000::pciConfigRead16(accessor, 0x00, configStatus), QV5917_PCI_VENDOR_ID);
   device_->destroyConfigSpaceAccessor(accessor);
   {
      qvsim::faults::ScopedFault noMemory("malloc", 1);
      EXPECT_EQ(device_->createConfigSpaceAccessor(configStatus), nullptr);
      EXPECT_EQ(configStatus.getCode(), -52000);
   }
}

// Counts its calls in an atomic, so the count stays correct if the interrupt is delivered on
// another thread.
class Handler : public nQVBRAL000::iPrimaryInterruptHandler
{
public:
   uint8_t handleInterrupt() override
   {
      ++calls;
      // The tests get this value back from raiseInterruptAndWait(): 1 means the handler ran, 0
      // that none was reserved.
      return 1;
   }
   std::atomic<int> calls{0};
};

TEST_F(PciTest, ReservesTheInterruptPlainlyOrUnderThePrimaryLock)
{
   addBoard();
   Handler handler;
   tStatus status;
   device_->reserveInterrupt(&handler, status, 0);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(function_->raiseInterruptAndWait(), 1);
   EXPECT_EQ(handler.calls, 1);
   // The interrupt has one owner at a time: reserving it again without relinquishing it halts.
   EXPECT_TRUE(qvtest::haltsOnce([&] { device_->reserveInterrupt(&handler, status, 0); }));
   device_->relinquishInterrupt();
   EXPECT_FALSE(function_->interruptReserved());
   EXPECT_EQ(function_->raiseInterruptAndWait(), 0);

   nQVBRAL000::tPrimaryISRLock* lock =
       device_->reserveInterruptWithPrimaryLock(&handler, status, 0);
   ASSERT_NE(lock, nullptr);
   EXPECT_NE(lock->spinlock, nullptr);
   EXPECT_EQ(function_->raiseInterruptAndWait(), 1);
   // The count goes on from the first reservation, so 2 means one further call.
   EXPECT_EQ(handler.calls, 2);
   lock->acquire();  // what code sharing data with the handler does
   lock->release();
   device_->relinquishInterruptWithPrimaryLock(lock);
   // The lock object can still be read after being relinquished; only its spinlock is gone.
   EXPECT_EQ(lock->spinlock, nullptr);
   EXPECT_FALSE(function_->interruptReserved());
   device_->relinquishInterruptWithPrimaryLock(nullptr);

   // A refused reservation leaves no handler behind: a later one succeeds.
   {
      qvsim::faults::ScopedFault refused("reserveInterrupt", 1);
      EXPECT_EQ(device_->reserveInterruptWithPrimaryLock(&handler, status, 0), nullptr);
      EXPECT_TRUE(status.isFatal());
   }
   // The refused reservation left a fatal status, which must be cleared before the same variable
   // can show whether the next one succeeds.
   status.clear();
   device_->reserveInterrupt(&handler, status, 0);
   EXPECT_TRUE(status.isSuccess());
   device_->relinquishInterrupt();
}

}  // namespace
}  // namespace lifecycle
