// The simulated board on a PCI function, a platform PCI device over that function, and BAR 0
// mapped into kernel space, for tests that drive the driver's register maps against the board.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <board/board.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvsim/kal.h>
#include <board_accesses.h>
#include <board_pci.h>
#include <qvtest.h>

namespace simboard_test
{

using nQVBRALS100::tStatus;
using qvsim::board::BarAccess;
using qvsim::board::Board;
using qvsim::board::BoardConfig;

class SimBoardTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      releaseBoard();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      EXPECT_TRUE(qvsim::misuseReports().empty());
      qvsim::clearMisuseReports();
      qvtest::KernelHeapTest::TearDown();
   }

   // The board on a fresh PCI function (with its MSI granted when asked) and a platform device
   // over it (BAR 0 not mapped).
   void makeBoard(const BoardConfig& config = {}, bool msi = false)
   {
      board = std::make_shared<Board>(config);
      function = qvsim::board::makeBoardFunction(board);
      if (msi)
      {
         nQVOXM_tPCIDevice record{};
         record.handle = function->handle();
         ASSERT_EQ(nQVOXM230_pciRequestMSI(&record, 1), 0);
      }
      description = qvtest::pciDescription(*function);
      description.deviceName = "qv5917_driver";
      tStatus status;
      device = new (status, true) nQVBRAL000::tPCIDevice(description, status);
      ASSERT_TRUE(status.isSuccess());
   }

   // Maps BAR 0 as the register-map set sees it: {address, size of window 0}.
   nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> mapBar0()
   {
      tStatus status;
      mapping = device->mapMemoryWindow(0, status, 0);
      EXPECT_TRUE(status.isSuccess());
      return {mapping, device->getMemoryWindowSize(0)};
   }

   void releaseBoard()
   {
      if (mapping != nullptr)
      {
         device->unmapMemoryWindow(0, mapping, 0);
         mapping = nullptr;
      }
      delete device;
      device = nullptr;
      function.reset();
      board.reset();
   }

   // The log entries of one kind, as {offset, width, value} triples.
   std::vector<BarAccess> accesses(bool write) const
   {
      std::vector<BarAccess> out;
      for (const BarAccess& a : board->log())
      {
         if (a.write == write)
         {
            out.push_back(a);
         }
      }
      return out;
   }

   std::shared_ptr<Board> board;
   std::unique_ptr<qvsim::PciFunction> function;
   nQVBRAL000::tPCIDeviceDescription description = {};
   nQVBRAL000::tPCIDevice* device = nullptr;
   void* mapping = nullptr;
};

using qvtest::expectAccesses;
using qvtest::rd;
using qvtest::wr;

}  // namespace simboard_test

namespace qvsim::board
{
// Readable failures of log comparisons.
inline void PrintTo(const BarAccess& a, std::ostream* os)
{
   *os << (a.write ? "W" : "R") << a.width << "@0x" << std::hex << a.offset << "=0x" << a.value
       << std::dec;
}
}  // namespace qvsim::board
