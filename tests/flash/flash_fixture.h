// The bridge-chip and timing-chip map set over the simulated board's BAR 0, with the
// configuration port's SPI controller over the data window that register 0xC0 describes, for
// tests of the flash path against the board's flash model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <pelmok/ARMDispatcher.h>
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
};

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
