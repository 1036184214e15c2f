// The bridge interrupt manager's register traffic over plain memory (so the status and
// dequeue words are whatever the test puts there), and the board's interrupt block that the
// manager drives: mask pairs, status, the dequeue queue and the interrupt pin.
#include <qvbral/protons/WEXEL/tWEXELInterruptManager.h>
#include <qvsim/pci.h>

#include "interrupts_fixture.h"

namespace interrupts_test
{
namespace
{

using nQVBRAL000::tWEXELInterruptManager;

// BAR 0 here is plain memory that the test and the function share, so a poked word is what the
// manager reads through the device's mapping, and its accesses land in the memory's log. Each test
// builds its own manager, since line and message-signalled modes are chosen at construction.
class ManagerTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      // The BAR must be in place before the description is taken from the function, because the
      // device is built from that description and maps its window through it.
      function.setBar(0, 0x1000, memory);
      description = qvtest::pciDescription(function);
      tStatus status;
      device = new (status, true) nQVBRAL000::tPCIDevice(description, status);
      mapping = device->mapMemoryWindow(0, status, 0);
      ASSERT_TRUE(status.isSuccess());
      window = {mapping, device->getMemoryWindowSize(0)};
   }
   void TearDown() override
   {
      // The mapping is given back through the device, so this has to come before the delete.
      device->unmapMemoryWindow(0, mapping, 0);
      delete device;
      qvtest::KernelHeapTest::TearDown();
   }

   // The accesses since the last call, as {write, offset, value}.
   std::vector<std::tuple<bool, uint64_t, uint64_t>> traffic()
   {
      // Reading empties the log, so each check sees only what happened since the one before. Pokes
      // are not logged, which lets a test set a word without disturbing the expected traffic.
      std::vector<std::tuple<bool, uint64_t, uint64_t>> out;
      for (const qvsim::MemoryBar::Access& a : memory->log())
      {
         out.emplace_back(a.write, a.offset, a.value);
      }
      memory->clearLog();
      return out;
   }

   std::shared_ptr<qvsim::MemoryBar> memory = std::make_shared<qvsim::MemoryBar>(0x1000);
   qvsim::PciFunction function{qvtest::boardPciConfig()};
   nQVBRAL000::tPCIDeviceDescription description = {};
   nQVBRAL000::tPCIDevice* device = nullptr;
   void* mapping = nullptr;
   tWEXELInterruptManager::tAccessor window;
};

typedef std::tuple<bool, uint64_t, uint64_t> A;
constexpr bool R = false;
constexpr bool W = true;

TEST_F(ManagerTest, PendingTestOfALineInterrupt)
{
   struct Case
   {
      uint32_t status;
      bool pending;
   };
   // A line interrupt is pending when bit 31 is set, except when the whole word is ones:
   // 0xFFFFFFFE still counts, 0xFFFFFFFF does not.
   const Case cases[] = {
       {0x80000000u, true},
       {0xFFFFFFFEu, true},
       {0x7FFFFFFFu, false},
       {0xFFFFFFFFu, false},  // no device answers
       {0x00000000u, false},
   };
   tWEXELInterruptManager manager(&window, false);
   EXPECT_EQ(traffic(), (std::vector<A>{{W, 0x5C, 0x54000500u}}));
   for (const Case& c : cases)
   {
      memory->poke(0x60, 4, c.status);
      EXPECT_EQ(manager.isInterruptPending(), c.pending) << std::hex << c.status;
      std::vector<A> expected{{R, 0x60, c.status}};
      // Claiming turns the master enable off with a second access. A status that is not pending
      // must cause the read alone.
      if (c.pending)
      {
         expected.push_back({W, 0x5C, 0x40000000u});
      }
      EXPECT_EQ(traffic(), expected) << std::hex << c.status;
   }
   manager.rearmInterrupts();
   EXPECT_EQ(traffic(), (std::vector<A>{{W, 0x5C, 0x80000000u}}));
}

TEST_F(ManagerTest, MessageSignalledInterruptsTouchNoRegisterWhenClaimedOrRearmed)
{
   tWEXELInterruptManager manager(&window, true);
   // Drops whatever construction wrote, so the final check covers only the claim and the re-arm.
   traffic();
   // A zero status would mean not pending on a line; here the claim succeeds without reading it.
   memory->poke(0x60, 4, 0);
   EXPECT_TRUE(manager.isInterruptPending());
   manager.rearmInterrupts();
   EXPECT_TRUE(traffic().empty());
}

TEST_F(ManagerTest, MaskValuesAndDequeue)
{
   struct Case
   {
      uint32_t flags;
      uint32_t mask;
   };
   // Each cause has an on bit and an off bit in the mask, and every write names one of the two for
   // all four. Flags 0x1000000 give 0x80000000 (master on) + 0x20000000 (that cause on) +
   // 0x4000500 (the other three off) = 0xA4000500. Zero flags turn the master off as well.
   const Case cases[] = {
       {0x0u, 0x54000500u},
       {0x10000000u, 0x94000500u},  // the DMA cause: master on, the four causes off
       {0x3000A00u, 0xA8000A00u},   // all four causes on
       {0x1000000u, 0xA4000500u},
       {0x800u, 0x94000900u},
   };
   {
      tWEXELInterruptManager manager(&window, false);
      traffic();
      for (const Case& c : cases)
      {
         manager.enableInterrupts(c.flags);
         EXPECT_EQ(traffic(), (std::vector<A>{{W, 0x5C, c.mask}})) << std::hex << c.flags;
      }
      // Reactivation does not bring back the last mask, 0x94000900: it leaves the master and all
      // four causes off, so interrupts have to be enabled again afterwards.
      manager.deactivate();
      manager.reactivate();
      EXPECT_EQ(traffic(), (std::vector<A>{{W, 0x5C, 0x40000000u}, {W, 0x5C, 0x54000500u}}));
      memory->poke(0x68, 4, 0xFFFFFFFFu);
      EXPECT_EQ(manager.dequeueInterrupt(), 0u) << "no device: no cause";
      memory->poke(0x68, 4, 0x50000002u);
      EXPECT_EQ(manager.dequeueInterrupt(), 0x50000002u);
      // Clears the dequeue reads, leaving the destructor's write at the end of this scope as the
      // only traffic.
      traffic();
   }
   EXPECT_EQ(traffic(), (std::vector<A>{{W, 0x5C, 0x40000000u}})) << "destruction: master off";
}

// ---------------------------------------------------------------- the board's block

class BlockTest : public InterruptRoadTest
{
protected:
   void write(uint32_t mask) { bar0.write32(irq::kMask, mask); }
   uint32_t status() { return bar0.read32(irq::kStatus); }
   // Reading this register removes the word it returns, so the number and order of calls matter.
   // BAR 0 must be mapped first.
   uint32_t dequeue() { return bar0.read32(irq::kDequeue); }
};

TEST_F(BlockTest, MaskPairsStatusDequeueAndPin)
{
   makeMappedBoard();
   struct Case
   {
      uint32_t write;
      bool master;
      uint32_t causes;
   };
   // The rows build on each other: each write starts from the state the row above left. The third
   // keeps the master on because it names neither master bit, and the fourth drops the master but
   // keeps the causes 0x2000800.
   const Case cases[] = {
       {0x54000500u, false, 0},
       {0xA8000A00u, true, 0x3000A00u},
       {0x10000100u, true, 0x2000800u},  // 0x1000000 and 0x200 off; 0 bits change nothing
       {0x40000000u, false, 0x2000800u},
       {0x80000000u, true, 0x2000800u},
       {0xC0000000u, false, 0x2000800u},  // on and off together: off
   };
   for (const Case& c : cases)
   {
      write(c.write);
      EXPECT_EQ(board->interrupts().masterOn(), c.master) << std::hex << c.write;
      EXPECT_EQ(board->interrupts().causeEnables(), c.causes) << std::hex << c.write;
   }

   // Master off: words queue up, the status and the pin stay low.
   write(0x54000500u);
   // DMA words are queued although every cause pair is off; the pairs gate causes such as 0x800.
   board->interrupts().queueCause(irq::kDmaCause | 2);
   board->interrupts().queueCause(0x800);  // its pair is off: not raised
   board->interrupts().queueCause(irq::kDmaCause | 0);
   EXPECT_EQ(board->interrupts().queuedWords(),
             (std::vector<uint32_t>{irq::kDmaCause | 2, irq::kDmaCause | 0}));
   EXPECT_EQ(status(), 0u);
   EXPECT_FALSE(function->interruptLineAsserted());
   // Turning the master on exposes words queued earlier, with no new cause needed.
   write(0x80000000u);
   EXPECT_EQ(status(), 0x80000000u);
   EXPECT_TRUE(function->interruptLineAsserted()) << "no routine reserved: the level stays";
   // Words leave in the order they were queued. The first carries the more-words flag because one
   // is still behind it, the second does not, and an empty queue reads zero, which also drops the
   // status and the pin.
   EXPECT_EQ(dequeue(), irq::kMoreWords | irq::kDmaCause | 2);
   EXPECT_EQ(dequeue(), irq::kDmaCause | 0);
   EXPECT_EQ(dequeue(), 0u);
   EXPECT_EQ(status(), 0u);
   EXPECT_FALSE(function->interruptLineAsserted());
}

}  // namespace
}  // namespace interrupts_test
