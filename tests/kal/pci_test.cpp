// Simulated PCI function: configuration space, MMIO through kernel mappings, MSI, interrupt
// injection, DMA mask and bus walk.
#include <qvoxm/mmio.h>
#include <qvoxm/pci.h>
#include <qvsim/pci.h>

#include <atomic>
#include <thread>

#include "board_pci.h"
#include "kal_fixture.h"

namespace
{

// Gives each test its own function on the simulated bus. The member is built before SetUp and
// destroyed after TearDown.
class PciTest : public KalTest
{
protected:
   // The current link is set below the maximum, 1 and 1 against 2 and 4, so a test can tell which
   // register it has read. Static, so the member initializer below can call it.
   static qvsim::PciFunctionConfig boardConfig()
   {
      qvsim::PciFunctionConfig config = qvtest::boardPciConfig();
      config.maxLinkSpeed = 2;
      config.maxLinkWidth = 4;
      config.linkSpeed = 1;
      config.linkWidth = 1;
      return config;
   }
   qvsim::PciFunction function{boardConfig()};

   uint16_t read16(uint32_t offset)
   {
      uint16_t value = 0;
      EXPECT_EQ(nQVOXM100_pciConfigRead16(function.handle(), offset, &value), 0);
      return value;
   }
};

TEST_F(PciTest, ConfigurationSpaceHoldsIdsAndACapabilityListWithTheLink)
{
   EXPECT_EQ(read16(0x00), 0x1F3C);
   EXPECT_EQ(read16(0x2E), 0x7A91);
   // Bit 4 of the status register says that the capability pointer at 0x34 is valid.
   EXPECT_TRUE(read16(0x06) & 0x10) << "capability list";

   // Walk the list as a driver does.
   uint8_t pointer = 0;
   ASSERT_EQ(nQVOXM100_pciConfigRead8(function.handle(), 0x34, &pointer), 0);
   uint8_t pcie = 0;
   // The hop limit ends the walk even if the list loops back on itself.
   for (int hops = 0; pointer != 0 && hops < 48; ++hops)
   {
      uint16_t header = read16(pointer);
      // The low byte of a capability header is its ID, 0x10 for PCI Express; the high byte is the
      // offset of the next entry, zero at the end.
      if ((header & 0xFF) == 0x10)
      {
         pcie = pointer;
      }
      pointer = header >> 8;
   }
   ASSERT_NE(pcie, 0);
   // Speed sits in the low four bits and width above it, so the value is 0x42 here and 0x11 for
   // the current link below.
   EXPECT_EQ(read16(pcie + 0x0C), 2 | (4 << 4)) << "maximum speed and width";
   EXPECT_EQ(read16(pcie + 0x12), 1 | (1 << 4)) << "current speed and negotiated width";

   // Read-only registers ignore writes; writable bits take them.
   EXPECT_EQ(nQVOXM100_pciConfigWrite16(function.handle(), 0x00, 0x5A5A), 0);
   EXPECT_EQ(read16(0x00), 0x1F3C);
   EXPECT_EQ(nQVOXM100_pciConfigWrite16(function.handle(), 0x04, 0xFFFF), 0);
   // Of the sixteen ones written to the command register, only bits 0, 1, 2, 6, 8 and 10 stay set.
   EXPECT_EQ(read16(0x04), 0x0547);

   uint16_t value = 0;
   // The first byte would be the last one of the space and the second would lie at 4096, just
   // outside.
   EXPECT_NE(nQVOXM100_pciConfigRead16(function.handle(), 4095, &value), 0) << "beyond the space";
   function.setConfigAccessFails(true);
   EXPECT_NE(nQVOXM100_pciConfigRead16(function.handle(), 0, &value), 0);
   function.setConfigAccessFails(false);
   {
      qvsim::faults::ScopedFault fault("pciConfigRead", 1);
      EXPECT_NE(nQVOXM100_pciConfigRead16(function.handle(), 0, &value), 0);
   }
}

TEST_F(PciTest, MmioThroughAKernelMappingReachesTheBarModel)
{
   // The test shares ownership of the BAR model with the function so that it can read the access
   // log afterwards.
   auto bar = std::make_shared<qvsim::MemoryBar>(0x10000);
   function.setBar(0, 0x10000, bar);
   const uint64_t physical = function.barAddress(0);
   ASSERT_NE(physical, 0u);

   // The window starts 0x1000 into the BAR, so that a wrong base would show in the logged offsets.
   auto* window =
       static_cast<uint8_t*>(nQVOXM230_mapPhysicalToKernel(physical + 0x1000, 0x2000, 0));
   ASSERT_NE(window, nullptr);
   nQVOXM100_memoryWrite32(window + 0x10, 0xA1B2C3D4u);
   nQVOXM100_memoryWrite8(window + 0x20, 0x7F);
   nQVOXM100_memoryWrite16(window + 0x22, 0xBEEF);
   nQVOXM100_memoryWrite64(window + 0x28, 0x0102030405060708ull);
   EXPECT_EQ(nQVOXM100_memoryRead32(window + 0x10), 0xA1B2C3D4u);
   // Bytes lie in little-endian order: 0xA1B2C3D4 is stored as D4 C3 B2 A1, so the second byte is
   // C3.
   EXPECT_EQ(nQVOXM100_memoryRead8(window + 0x11), 0xC3);
   EXPECT_EQ(nQVOXM100_memoryRead16(window + 0x22), 0xBEEF);
   EXPECT_EQ(nQVOXM100_memoryRead64(window + 0x28), 0x0102030405060708ull);
   std::vector<qvsim::MemoryBar::Access> log = bar->log();
   // Four writes followed by four reads, in call order; entry 3 is the 64-bit write.
   ASSERT_EQ(log.size(), 8u);
   EXPECT_TRUE(log[0].write);
   EXPECT_EQ(log[0].offset, 0x1010u) << "offsets are relative to the BAR";
   EXPECT_EQ(log[0].width, 4u);
   EXPECT_EQ(log[3].width, 8u);

   // Outside the mapping: reported, reads answer all ones, writes go nowhere.
   EXPECT_EQ(nQVOXM100_memoryRead32(window + 0x1FFE), 0xFFFFFFFFu);
   nQVOXM100_memoryWrite32(window + 0x2000, 1);
   EXPECT_EQ(takeMisuse().size(), 2u);
   EXPECT_EQ(bar->log().size(), 8u);

   // 0xF000 plus 0x2000 is 0x11000, more than the BAR's 0x10000, although the start lies inside.
   EXPECT_EQ(nQVOXM230_mapPhysicalToKernel(physical + 0xF000, 0x2000, 0), nullptr)
       << "beyond the BAR";
   nQVOXM230_unmapPhysicalFromKernel(window, 0);
}

// A thread remembers the mapping of its last access; a mapping made or removed since is seen
// all the same: alternating windows reach their own bytes, and a removed one reaches nothing.
TEST_F(PciTest, MmioFollowsTheMappingsAsTheyChange)
{
   auto bar = std::make_shared<qvsim::MemoryBar>(0x10000);
   function.setBar(0, 0x10000, bar);
   const uint64_t physical = function.barAddress(0);
   auto* first = static_cast<uint8_t*>(nQVOXM230_mapPhysicalToKernel(physical, 0x1000, 0));
   auto* second =
       static_cast<uint8_t*>(nQVOXM230_mapPhysicalToKernel(physical + 0x1000, 0x1000, 0));
   ASSERT_NE(first, nullptr);
   ASSERT_NE(second, nullptr);
   // Switching windows on each access makes a stale remembered mapping show up as a value in the
   // wrong place.
   nQVOXM100_memoryWrite64(first + 0x10, 0x1111);
   nQVOXM100_memoryWrite64(second + 0x10, 0x2222);
   nQVOXM100_memoryWrite64(first + 0x18, 0x3333);
   EXPECT_EQ(nQVOXM100_memoryRead64(second + 0x10), 0x2222u);
   EXPECT_EQ(nQVOXM100_memoryRead64(first + 0x10), 0x1111u);

   // The first window was the last one used when it goes; a third one comes after it.
   nQVOXM230_unmapPhysicalFromKernel(first, 0);
   EXPECT_EQ(nQVOXM100_memoryRead64(first + 0x18), ~0ull);
   nQVOXM100_memoryWrite64(first + 0x10, 0x4444);
   // One report for the read and one for the write; taking them also keeps TearDown from failing.
   EXPECT_EQ(takeMisuse().size(), 2u);
   // Covers exactly the eight bytes at BAR offset 0x18, which were written as 0x3333 through the
   // first window.
   auto* third = static_cast<uint8_t*>(nQVOXM230_mapPhysicalToKernel(physical + 0x18, 8, 0));
   ASSERT_NE(third, nullptr);
   EXPECT_EQ(nQVOXM100_memoryRead64(third), 0x3333u);
   EXPECT_EQ(nQVOXM100_memoryRead64(second + 0x10), 0x2222u);
   const std::vector<qvsim::MemoryBar::Access> log = bar->log();
   // Three writes and two reads before the unmap, then two reads after it. Entry 5 is the read
   // through the third window, at its start.
   ASSERT_EQ(log.size(), 7u) << "the accesses outside every mapping reached nothing";
   EXPECT_EQ(log[5].offset, 0x18u);
   nQVOXM230_unmapPhysicalFromKernel(second, 0);
   nQVOXM230_unmapPhysicalFromKernel(third, 0);
}

TEST_F(PciTest, InjectedInterruptRunsTheReservedRoutineInInterruptContext)
{
   // Filled in on the interrupt thread and read by the test after it has waited for the interrupts
   // to finish, which also covers the plain thread id.
   struct Seen
   {
      std::atomic<int> calls{0};
      std::atomic<bool> interruptContext{false};
      std::thread::id thread;
   } seen;
   nQVOXM_tInterruptRecord record{};
   // The lambda captures nothing, so it converts to a plain function pointer; its state arrives
   // through the record's context.
   record.routine = [](void* context) -> uint8_t
   {
      auto* s = static_cast<Seen*>(context);
      s->interruptContext = qvsim::currentContext() == qvsim::ExecutionContext::Interrupt;
      s->thread = std::this_thread::get_id();
      ++s->calls;
      // A nonzero return counts the interrupt as handled.
      return 1;
   };
   record.context = &seen;

   // Counted as unhandled, which accounts for the single one expected further down.
   EXPECT_EQ(function.raiseInterruptAndWait(), 0) << "no routine reserved";
   nQVOXM_tPCIDevice pciRecord{};
   pciRecord.handle = function.handle();
   // Moves the function to a new line and writes that number into the record, so the line must be
   // reserved after this call, not before.
   ASSERT_EQ(nQVOXM230_pciRequestMSI(&pciRecord, 1), 0);
   EXPECT_TRUE(function.msiEnabled());
   EXPECT_EQ(pciRecord.interruptNumber, function.currentLine());
   EXPECT_NE(function.currentLine(), function.legacyLine());

   EXPECT_NE(nQVOXM1400_reserveInterrupt(function.legacyLine(), &record, "qv", 1), 0)
       << "interrupts arrive on the MSI vector now";
   ASSERT_EQ(nQVOXM1400_reserveInterrupt(function.currentLine(), &record, "qv", 1), 0);
   // A copy has the same contents at another address, and the line is still busy for it.
   nQVOXM_tInterruptRecord other = record;
   EXPECT_EQ(nQVOXM1400_reserveInterrupt(function.currentLine(), &other, "qv", 1),
             qvsim::kStatusBusy);

   EXPECT_EQ(function.raiseInterruptAndWait(), 1);
   // Returns without the routine's result, so the wait has to come before the counters are
   // compared.
   function.raiseInterrupt();
   ASSERT_TRUE(function.waitForInterruptsIdle());
   EXPECT_EQ(seen.calls, 2);
   EXPECT_TRUE(seen.interruptContext);
   EXPECT_NE(seen.thread, std::this_thread::get_id());
   EXPECT_EQ(function.interruptsHandled(), 2u);
   EXPECT_EQ(function.interruptsUnhandled(), 1u);

   // Takes the same record that reserved the line. After it the interrupt finds no routine and the
   // call count stays at 2.
   nQVOXM100_relinquishInterrupt(function.currentLine(), &record);
   EXPECT_FALSE(function.interruptReserved());
   EXPECT_EQ(function.raiseInterruptAndWait(), 0);
   EXPECT_EQ(seen.calls, 2);
}

TEST_F(PciTest, MsiAndDmaMaskRefusalsAndTheBusWalk)
{
   nQVOXM_tPCIDevice record{};
   record.handle = function.handle();
   // An arbitrary starting number, so that a refusal that changed the record would be seen.
   record.interruptNumber = 33;
   function.setMsiRefused(true);
   EXPECT_NE(nQVOXM230_pciRequestMSI(&record, 1), 0);
   EXPECT_EQ(record.interruptNumber, 33u) << "a refusal leaves the record alone";

   function.setRefuse64BitDma(true);
   // The full 64-bit mask is refused but the 32-bit one is taken, the fallback a driver would try
   // next.
   EXPECT_NE(nQVOXM220_pciSetDMAMask(function.handle(), ~0ull), 0);
   EXPECT_EQ(nQVOXM220_pciSetDMAMask(function.handle(), 0xFFFFFFFFull), 0);
   EXPECT_EQ(function.dmaMask(), 0xFFFFFFFFull);

   EXPECT_EQ(nQVOXM240_getPCIDomain(function.handle()), 0);
   EXPECT_EQ(nQVOXM1_getDeviceNUMANode(&record), 0);

   nQVOXM_tPCIBridgeRecord bridge{};
   bridge.bus = 0;
   bridge.device = 1;
   bridge.secondaryBus = 1;
   bridge.subordinateBus = 4;
   qvsim::addPciBridge(bridge);
   std::vector<nQVOXM_tPCIBridgeRecord> walked;
   // The walk calls back once per bridge, with the vector as its context; each record is copied so
   // that it can be checked after the walk.
   EXPECT_EQ(nQVOXM100_enumeratePCIBuses(
                 [](const nQVOXM_tPCIBridgeRecord* b, void* context)
                 { static_cast<std::vector<nQVOXM_tPCIBridgeRecord>*>(context)->push_back(*b); },
                 &walked, 0),
             0);
   // Cleared before the assertion, which would leave the test on failure and let the bridge remain
   // for later ones.
   qvsim::clearPciBridges();
   ASSERT_EQ(walked.size(), 1u);
   EXPECT_EQ(walked[0].subordinateBus, 4);
}

}  // namespace
