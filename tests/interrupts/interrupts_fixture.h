// The simulated board on a PCI function (line or MSI interrupt), a platform PCI device over
// it with BAR 0 mapped, and a DMA channel's progress source that raises the channel's
// progress interrupt on the board when its count reaches the threshold while armed and
// enabled: the bridge interrupt controller and the DMA interrupt waiters run on it over the
// stand-in's interrupt thread, DPC and worker thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <board/board.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvsim/kal.h>
#include <qvsim/pci.h>
#include <qvsim/sync.h>
#include <wexelTools/dma/DMAProgressInterface.h>
#include <wexelTools/dma/InterruptController.h>
#include <wexelTools/dma/WEXELDMAInterruptController.h>
#include <board_pci.h>
#include <qvtest.h>
#include <simboard/simboard_fixture.h>

namespace interrupts_test
{

using nQVBRALS100::tStatus;
using qvsim::board::BarAccess;
using qvsim::board::Board;
namespace irq = qvsim::board::interrupts;

// A channel's progress as the DMA channel keeps it: threshold, arm, enable and count.
class FakeProgress : public wexeltools::DMAProgressInterface
{
public:
   FakeProgress(Board& board, uint32_t channel) : board_(board), channel_(channel) {}

   void writeStreamAdditiveTransferCount(uint32_t, tStatus&) override {}
   void setProgressThreshold(uint64_t threshold, tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      threshold_ = threshold;
      armed_ = true;
      ++thresholdWrites;
      evaluate();
   }
   uint64_t getTransferCount(tStatus& status) override
   {
      if (status.isFatal())
      {
         return 0;
      }
      const uint64_t value = count_;
      if (onRead)
      {
         auto hook = std::move(onRead);
         onRead = nullptr;
         hook();
      }
      return value;
   }
   void enableProgressInterrupt() override
   {
      std::lock_guard<std::mutex> lock(mutex_);
      enabled_ = true;
      ++enables;
      evaluate();
   }
   void disableProgressInterrupt() override
   {
      std::lock_guard<std::mutex> lock(mutex_);
      enabled_ = false;
      ++disables;
   }

   // The channel moves `bytes`; the interrupt comes when the armed threshold is reached.
   void advance(uint64_t bytes)
   {
      std::lock_guard<std::mutex> lock(mutex_);
      count_ += bytes;
      evaluate();
   }
   void setCount(uint64_t count) { count_ = count; }
   uint64_t count() const { return count_; }
   uint64_t threshold()
   {
      std::lock_guard<std::mutex> lock(mutex_);
      return threshold_;
   }
   bool enabled()
   {
      std::lock_guard<std::mutex> lock(mutex_);
      return enabled_;
   }
   // An interrupt of the channel whatever its count (early or stray).
   void raise() { board_.interrupts().queueCause(irq::kDmaCause | channel_); }

   std::atomic<int> thresholdWrites{0};
   std::atomic<int> enables{0};
   std::atomic<int> disables{0};
   // Runs once, on the next count read, after the value was taken.
   std::function<void()> onRead;

private:
   void evaluate()
   {
      if (armed_ && enabled_ && count_ >= threshold_)
      {
         armed_ = false;
         raise();
      }
   }

   Board& board_;
   uint32_t channel_;
   std::mutex mutex_;
   std::atomic<uint64_t> count_{0};
   uint64_t threshold_ = 0;
   bool armed_ = false;
   bool enabled_ = false;
};

class InterruptRoadTest : public simboard_test::SimBoardTest
{
protected:
   void TearDown() override
   {
      destroyDriverSide();
      EXPECT_TRUE(qvsim::waitForDpcsIdle());
      simboard_test::SimBoardTest::TearDown();
   }

   // The board, its function (with MSI granted when asked) and the device with BAR 0 mapped.
   void makeMappedBoard(bool msi = false)
   {
      makeBoard({}, msi);
      bar0 = mapBar0();
   }

   // The interrupt controller and the waiters over it, as the DMA objects build them.
   void makeDriverSide(bool msi = false)
   {
      makeMappedBoard(msi);
      tStatus status;
      controller = new (status, true) wexeltools::InterruptController(device, &bar0, status);
      waiters = new (status, true) wexeltools::WEXELDMAInterruptController(controller, status);
      ASSERT_TRUE(status.isSuccess());
      // The worker waits for work from now on (tests count the threads asleep).
      ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(1));
   }

   void destroyDriverSide()
   {
      delete waiters;
      waiters = nullptr;
      delete controller;
      controller = nullptr;
   }

   // The bridge's interrupt-mask writes in the access log, in order.
   std::vector<uint64_t> maskWrites() const
   {
      std::vector<uint64_t> out;
      for (const BarAccess& a : board->log())
      {
         if (a.write && a.offset == irq::kMask)
         {
            out.push_back(a.value);
         }
      }
      return out;
   }

   nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> bar0;
   wexeltools::InterruptController* controller = nullptr;
   wexeltools::WEXELDMAInterruptController* waiters = nullptr;
};

// One wait's outcome.
struct WaitResult
{
   int64_t code = 1;
   bool timedOut = false;
};

}  // namespace interrupts_test
