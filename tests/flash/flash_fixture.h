// The bridge-chip and timing-chip map set over the simulated board's BAR 0, with the
// configuration port's SPI controller over the data window that register 0xC0 describes, for
// tests of the flash path against the board's flash model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <deviceWindow/flash/FlashWindow.h>
#include <pelmok/ARMDispatcher.h>
#include <qv5917_driver/controllers/TMX9Controllers.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qvsim/clock.h>
#include <wexelTools/spi/SPIController.h>

#include "simboard/simboard_fixture.h"

namespace flash_test
{

using namespace simboard_test;
using qvsim::board::SpiFlash;
using qvsim::board::SpiTransaction;
namespace spi = qvsim::board::spi;
namespace bridge = qvsim::board::bridge;
namespace timing = qvsim::board::timing;

// The board's default data window: CPWBSR 0x0004000C.
constexpr uint64_t kDataWindow = 0x40000;

class FlashPathTest : public SimBoardTest
{
protected:
   void SetUp() override
   {
      SimBoardTest::SetUp();
      clock.emplace(0);
   }

   void TearDown() override
   {
      window.reset();
      controllers.reset();
      spiController.reset();
      regMaps.reset();
      armDispatcher.reset();
      clock.reset();
      SimBoardTest::TearDown();
   }

   // The board, BAR 0 mapped, the map set registered, and the SPI controller over a data
   // window of 4 KiB at kDataWindow.
   void buildSpiPath(const BoardConfig& config = {})
   {
      makeBoard(config);
      flash().setLogging(true);
      bar0 = mapBar0();
      tStatus status;
      armDispatcher.emplace();
      regMaps.emplace(bar0, &*armDispatcher, status);
      ASSERT_TRUE(status.isSuccess());
      dataWindow = TMX9RegMaps::tWindow(static_cast<uint8_t*>(bar0.getAddress()) + kDataWindow,
                                        0x1000);
      spiController.emplace(&regMaps->getConfigPortSPIRegMap(),
                            &regMaps->getConfigPortWindowRegMap(), &dataWindow, status);
      ASSERT_TRUE(status.isSuccess());
      board->clearLog();
      flash().clearTransactions();
   }

   // The board and the map set, then the timing-chip controllers on the given incoming
   // status; the status code they left.
   int64_t buildControllers(const BoardConfig& config = {}, int64_t incoming = 0)
   {
      makeBoard(config);
      flash().setLogging(true);
      bar0 = mapBar0();
      tStatus status;
      armDispatcher.emplace();
      regMaps.emplace(bar0, &*armDispatcher, status);
      EXPECT_TRUE(status.isSuccess());
      board->clearLog();
      if (incoming != 0)
      {
         QV_SET_STATUS(status, incoming);
      }
      controllers.emplace(bar0, *regMaps, status);
      return status.getCode();
   }
   // The controllers and the flash window over their flash controller, logs cleared.
   void buildFlashWindow(const std::vector<uint8_t>& image = {})
   {
      ASSERT_EQ(buildControllers(), 0);
      tStatus status;
      window.emplace(&controllers->getFlashController(), status);
      ASSERT_TRUE(status.isSuccess());
      flash().loadImage(image);
      board->clearLog();
      flash().clearTransactions();
   }
   // Tears the path down to a bare fixture (for tables of board configurations).
   void releasePath()
   {
      window.reset();
      controllers.reset();
      spiController.reset();
      regMaps.reset();
      armDispatcher.reset();
      releaseBoard();
   }

   SpiFlash& flash() { return board->flash(); }

   // The BAR accesses of the log outside the data window and inside it.
   std::vector<BarAccess> engineAccesses() const
   {
      std::vector<BarAccess> out;
      for (const BarAccess& a : board->log())
      {
         if (a.offset < kDataWindow || a.offset >= kDataWindow + 0x1000)
         {
            out.push_back(a);
         }
      }
      return out;
   }

   using TMX9RegMaps = qv5917_driver::TMX9RegMaps;

   std::optional<qvsim::VirtualClockScope> clock;
   std::optional<pelmok::ARMDispatcher> armDispatcher;
   TMX9RegMaps::tWindow bar0;
   TMX9RegMaps::tWindow dataWindow;
   std::optional<TMX9RegMaps> regMaps;
   std::optional<wexeltools::SPIController> spiController;
   std::optional<qv5917_driver::TMX9Controllers> controllers;
   std::optional<devicewindow::FlashWindow> window;
};

// The transactions of one sector write of `bytes` at `address` on an idle flash whose latch
// sets: unprotect, erase, program byte by byte, protect.
inline std::vector<SpiTransaction> sectorWrite(uint32_t address, const std::vector<uint8_t>& bytes)
{
   std::vector<SpiTransaction> t = {spi::command(spi::kEnableWriteStatus), spi::writeStatus(0x00),
                                    spi::readStatus(0x00),  spi::command(spi::kWriteEnable),
                                    spi::readStatus(0x02),  spi::erase(address),
                                    spi::readStatus(0x00)};
   for (size_t i = 0; i < bytes.size(); ++i)
   {
      t.push_back(spi::command(spi::kWriteEnable));
      t.push_back(spi::readStatus(0x02));
      t.push_back(spi::program(address + static_cast<uint32_t>(i), bytes[i]));
      t.push_back(spi::readStatus(0x00));
   }
   t.push_back(spi::command(spi::kEnableWriteStatus));
   t.push_back(spi::writeStatus(0x0C));
   return t;
}

// The transactions of one sector read at `address` of an image.
inline std::vector<SpiTransaction> sectorRead(uint32_t address, const std::vector<uint8_t>& image)
{
   std::vector<SpiTransaction> t;
   for (uint32_t i = 0; i < 0x1000; ++i)
   {
      const uint32_t at = address + i;
      t.push_back(spi::read(at, at < image.size() ? image[at] : 0xFF));
   }
   return t;
}

// Bytes that differ from their neighbours, for images and buffers.
inline std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
   std::vector<uint8_t> bytes(size);
   for (size_t i = 0; i < size; ++i)
   {
      bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
   }
   return bytes;
}

}  // namespace flash_test

namespace qvsim::board
{
inline void PrintTo(const SpiTransaction& t, std::ostream* os)
{
   *os << "op 0x" << std::hex << unsigned(t.opcode) << (t.read ? " in" : " out");
   if (t.hasAddress)
   {
      *os << " @0x" << t.address;
   }
   if (t.hasData)
   {
      *os << " data 0x" << unsigned(t.data);
   }
   *os << std::dec;
}
}  // namespace qvsim::board
