// The board model against every generated register map (register_truth.h): each map placed
// where the driver places it, each of its registers claimed by the board at the same offset,
// with the same width and reset value. A map added under dep_mirror/deps/*/regmaps is one more
// row of allMaps().

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <board/niso_fpga.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9MeasureStreams.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9SourceStreams.h>
#include <qv5917_regMaps/Quelvar_Ina231PowerMonitorRegMap.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qv5917_regMaps/RequiredRegs.h>
#include <tmx9_regMaps/DO.h>
#include <tmx9_regMaps/OutTimer.h>
#include <wexelTools/armgen/IOPort2RegMap.h>
#include <wexelTools/armgen/IsolationPortRegMap.h>
#include <wexelTools/armgen/StreamCircuitRegMap.h>
#include <wexelTools/armgen/SwitchedWexelBimRegMap.h>
#include <wexelTools/armgen/Triggers.h>
#include <wexelTools/armgen/WEXEL.h>
#include <wexelTools/armgen/WEXELConfigPortSPI.h>
#include <wexelTools/armgen/WEXELConfigPortWindow.h>
#include <wexelTools/armgen/WEXELDMAChannel.h>

#include "register_truth.h"

using namespace register_truth;
using qvsim::board::BoardConfig;
using qvsim::board::RegisterDefinition;

namespace
{

// The window of DMA channel n (and of its stream circuit): DMABASE + n * 2^COREDR[19:16].
Space dmaChannel(unsigned n)
{
   return bar0(
       [n](Board& board)
       {
          const uint64_t spacing = (board.value(qvsim::board::bridge::kCoreDR) >> 16) & 0xF;
          return board.value(qvsim::board::bridge::kDmaBase) +
                 (static_cast<uint64_t>(n) << spacing);
       });
}

// The target of the timing-chip port accessor: IO port 2 and the isolation port.
Space timingChipPort()
{
   using Maps = qv5917_driver::TMX9RegMaps;
   return inFile(
       "port " + std::to_string(Maps::kPortAccessorPort) + "/" +
           std::to_string(Maps::kPortAccessorSelector),
       [](Board& board)
       { return board.port().target(Maps::kPortAccessorPort, Maps::kPortAccessorSelector).get(); });
}

// The isolated FPGA's register space behind the mailbox: one 32-bit word per isolated address.
Space isolatedSpace()
{
   return {[](Board& board, uint64_t address)
           {
              auto niso = std::static_pointer_cast<qvsim::board::NonIsolatedFpga>(
                  board.blockAt(qv5917_regmaps::tQuelvarNisoFpgaRegMap::kWindowBarOffset));
              Location at;
              at.file = niso ? niso->mailbox().isolatedSpace().get() : nullptr;
              at.offset = qvsim::board::Mailbox::isolatedOffset(address);
              at.text = "isolated address " + std::to_string(address);
              return at;
           }};
}

// The register file of the isolated space on a loaded board.
RegisterFile& isolatedFile(Board& board)
{
   auto niso = std::static_pointer_cast<qvsim::board::NonIsolatedFpga>(
       board.blockAt(qv5917_regmaps::tQuelvarNisoFpgaRegMap::kWindowBarOffset));
   return *niso->mailbox().isolatedSpace();
}

// The board as the tests bring it up: the non-isolated FPGA answers as loaded at its window.
std::unique_ptr<Board> loadedBoard(const BoardConfig& config = {})
{
   auto board = std::make_unique<Board>(config);
   board->map(qv5917_regmaps::tQuelvarNisoFpgaRegMap::kWindowBarOffset, qvsim::board::niso::kSize,
              std::make_shared<qvsim::board::NonIsolatedFpga>(board->lock(), board->scheduler()));
   return board;
}

std::vector<PlacedMap> allMaps()
{
   using namespace wexeltools;
   using tmx9_regmaps::tDO;
   using tWEXEL = tWEXELWithOffset<0u>;
   using tBim = tSwitchedWexelBimRegMapWithOffset<0u>;
   using tSPI = tWEXELConfigPortSPIWithOffset<0u>;
   using tCPW = tWEXELConfigPortWindowWithOffset<0u>;
   using tTriggers = tTriggersWithOffset<0u>;
   using tDMAChannel = tWEXELDMAChannelWithOffset<0u>;
   using tStreamCircuit = tStreamCircuitRegMapWithOffset<0u>;
   std::vector<PlacedMap> maps = {
       place<tWEXEL>("WEXEL", bar0(tWEXEL::kWindowBarOffset)),
       place<tBim>("SwitchedWexelBimRegMap", bar0(tBim::kWindowBarOffset)),
       place<tSPI>("WEXELConfigPortSPI", bar0(tSPI::kWindowBarOffset)),
       place<tCPW>("WEXELConfigPortWindow", bar0(tCPW::kWindowBarOffset)),
       place<tTriggers>("Triggers", bar0(tTriggers::kWindowBarOffset)),
       place<tDO>("DO", bar0(tDO::kWindowBarOffset)),
       placeMember<tDO>("DO.OutTimer", &tDO::OutTimer, bar0(tDO::kWindowBarOffset)),
       place<tIOPort2RegMapWithOffset<0u>>("IOPort2RegMap", timingChipPort()),
       place<tIsolationPortRegMapWithOffset<0u>>("IsolationPortRegMap", timingChipPort()),
   };
   using namespace qv5917_regmaps;
   using tNiso = tQuelvarNisoFpgaRegMap;
   using tEngine = tIna231PowerMonitorRegMap;
   using tIso = tQuelvarIsoFpgaRegMap;
   const Space niso = bar0(tNiso::kWindowBarOffset);
   const std::vector<PlacedMap> nonIsolated = {
       place<tNiso>("QuelvarNisoFpgaRegMap", niso),
       placeMember<tNiso>("QuelvarNisoFpgaRegMap.PowerMonitorEngine", &tNiso::PowerMonitorEngine,
                          niso),
       placeMember<tNiso>("QuelvarNisoFpgaRegMap.MeasureStreams0", &tNiso::MeasureStreams0, niso),
       placeMember<tNiso>("QuelvarNisoFpgaRegMap.SourceStreams0", &tNiso::SourceStreams0, niso),
       placeMember<tNiso>("QuelvarNisoFpgaRegMap.MeasureStreams1", &tNiso::MeasureStreams1, niso),
       placeMember<tNiso>("QuelvarNisoFpgaRegMap.SourceStreams1", &tNiso::SourceStreams1, niso),
       place<tEngine>("Ina231PowerMonitorRegMap", bar0(tEngine::kWindowBarOffset)),
       // The required registers of the design, through a front-end window over 0xC0-0xDF.
       place<tRequiredRegs>("RequiredRegs", niso, 0xC0, 0, 0x20),
       // The isolated design's required registers, through the mailbox.
       place<tRequiredRegs>("RequiredRegs (isolated)", isolatedSpace(), 0x130, 0, 0x20),
       // The measurement channel, as the isolated FPGA map places it (base 0x1000, 0x800 words).
       place<tQuelvarIsoChannelRegmap>("QuelvarIsoChannelRegmap", isolatedSpace(), 0x1000, 0,
                                       0x800),
       // The isolated FPGA map at word 0 of the isolated space, its measurement channel and
       // its channel state banks.
       place<tIso>("QuelvarIsoFpgaRegMap", isolatedSpace()),
       placeMember<tIso>("QuelvarIsoFpgaRegMap.IsoChannel", &tIso::IsoChannel, isolatedSpace()),
       placeMember<tIso>("QuelvarIsoFpgaRegMap.IsoChannelDesiredState",
                         &tIso::IsoChannelDesiredState, isolatedSpace()),
       placeMember<tIso>("QuelvarIsoFpgaRegMap.IsoChannelActualState",
                         &tIso::IsoChannelActualState, isolatedSpace()),
   };
   maps.insert(maps.end(), nonIsolated.begin(), nonIsolated.end());
   for (unsigned n = 0; n < 3; ++n)
   {
      const std::string channel = std::to_string(n);
      maps.push_back(place<tDMAChannel>("WEXELDMAChannel" + channel, dmaChannel(n)));
      maps.push_back(place<tStreamCircuit>("StreamCircuitRegMap" + channel, dmaChannel(n)));
   }
   return maps;
}

std::string joined(const std::vector<std::string>& lines)
{
   std::string text;
   for (const std::string& line : lines)
   {
      text += "\n  " + line;
   }
   return text;
}

// Maps whose registers the board keeps outside its register files, so that no row can place
// them: the INA231 monitors are chip models behind the power-monitor engine (power_monitor.h),
// checked by the power-monitor protocol tests.
const std::set<std::string> kOutsideRegisterFiles = {
    "dep_mirror/deps/qv5917_regMaps_mock/includes/qv5917_regMaps/Ina231RegMap",
};

TEST(RegisterTruthTest, TheBoardClaimsEveryRegisterOfEveryGeneratedMap)
{
   std::unique_ptr<Board> board = loadedBoard();
   const std::vector<PlacedMap> maps = allMaps();
   std::set<std::string> placedFiles;
   for (const PlacedMap& placed : maps)
   {
      EXPECT_TRUE(disagreements(*board, placed).empty())
          << placed.name << ":" << joined(disagreements(*board, placed));
      EXPECT_GT(placed.map->getDescription().registerCount, 0u);
      placedFiles.insert(placed.map->getDescription().file);
   }

   // Every description under dep_mirror/deps/*/regmaps has its row.
   const std::vector<std::string> described = describedMapFiles(QV_SOURCE_ROOT);
   EXPECT_GE(described.size(), 17u);
   for (const std::string& file : described)
   {
      EXPECT_EQ(placedFiles.count(file) + kOutsideRegisterFiles.count(file), 1u)
          << file << " has no row in allMaps()";
   }
}

TEST(RegisterTruthTest, DriftOfTheBoardIsCaught)
{
   struct Case
   {
      const char* what;
      const char* map;
      std::function<void(Board&)> drift;
      const char* message;
   };
   const Case cases[] = {
       {"a reset value", "Triggers",
        [](Board& b)
        { b.timingRegisters().define(RegisterDefinition::readWrite("CYA", 0xD8, 2, 0x0D11)); },
        "reset 0xD10 in the map, 0xD11 on the board's CYA"},
       {"a width", "DO",
        [](Board& b)
        { b.timingRegisters().define(RegisterDefinition::readWrite("DOMode", 0x14, 2, 0x80)); },
        "BAR 0 0x50014: it runs past the end of the register"},
       {"a write side's reset", "DO.OutTimer",
        [](Board& b)
        { b.timingRegisters().define(RegisterDefinition::writeOnly("UILoadASave", 0x38, 4, 1)); },
        "reset 0x0 in the map, 0x1 on the board's UILoadASave"},
       {"a register widened", "WEXEL",
        [](Board& b) { b.bridgeRegisters().define(RegisterDefinition::readWrite("HBRCR", 0xA4, 8)); },
        "BAR 0 0xA4: offset or width differ and no record of the map describes the register "
        "whole: the board's HBRCR has 64 bits at 0xA4 of bridge"},
       {"a write-through register's reset", "SwitchedWexelBimRegMap",
        [](Board& b)
        { b.bridgeRegisters().define(RegisterDefinition::readWrite("BimSetup", 0x604, 4, 2)); },
        "BAR 0 0x604: reset 0x0 in the map, 0x2 on the board's BimSetup"},
       {"a strobe stored", "Triggers",
        [](Board& b)
        { b.timingRegisters().define(RegisterDefinition::readWrite("AnalogTrigControl", 0xA0, 2)); },
        "bits 0x20 clear after every write in the map"},
       {"a register behind the port", "IsolationPortRegMap",
        [](Board& b)
        {
           b.portRegisters().define(
               RegisterDefinition::readWrite("IsolationPortControlStatus", 0x04, 4, 0x0F000202));
        },
        "port 0/2 0x4: reset 0xF000203 in the map, 0xF000202 on the board's "
        "IsolationPortControlStatus"},
       {"a block of the non-isolated FPGA", "QuelvarNisoFpgaRegMap",
        [](Board& b) { b.unmap(qv5917_regmaps::tQuelvarNisoFpgaRegMap::kWindowBarOffset); },
        "BAR 0 0x80000: no register file of the board holds it"},
       {"a state bank's start value", "QuelvarIsoFpgaRegMap.IsoChannelDesiredState",
        [](Board& b)
        { isolatedFile(b).define(RegisterDefinition::readWrite("Recovery", 4 * 0x18B8, 4)); },
        "reset 0x10000000 in the map, 0x0 on the board's Recovery"},
       {"a GPIO strobe stored", "QuelvarIsoFpgaRegMap",
        [](Board& b)
        { isolatedFile(b).define(RegisterDefinition::readWrite("GpioAction2", 4 * 0x5A, 4)); },
        "bits 0xC clear after every write in the map"},
       {"a block missing", "WEXELDMAChannel1",
        [](Board& b) { b.unmap(b.value(qvsim::board::bridge::kDmaBase) + 0x2000); },
        "BAR 0 0x86060: no register file of the board holds it"},
   };
   for (const Case& c : cases)
   {
      std::unique_ptr<Board> board = loadedBoard();
      c.drift(*board);
      const std::vector<PlacedMap> maps = allMaps();
      const auto placed = std::find_if(maps.begin(), maps.end(),
                                       [&](const PlacedMap& m) { return m.name == c.map; });
      ASSERT_NE(placed, maps.end()) << c.map;
      const std::vector<std::string> found = disagreements(*board, *placed);
      const bool named = std::any_of(found.begin(), found.end(),
                                     [&](const std::string& line)
                                     { return line.find(c.message) != std::string::npos; });
      EXPECT_TRUE(named) << c.what << ":" << joined(found);
   }
}

TEST(RegisterTruthTest, StrappedIdentityWordsFollowTheBoardConfiguration)
{
   // The identity words take the configuration's values; the check does not hold them to the
   // maps' soft-copy start values, and the DMA channel maps move with DMABASE and COREDR.
   BoardConfig config;
   config.bridgeSignature = 0x12345678;
   config.dmaBase = 0x90000;
   config.coreDR = (12u << 16) | 0x20;
   std::unique_ptr<Board> board = loadedBoard(config);
   for (const PlacedMap& placed : allMaps())
   {
      EXPECT_TRUE(disagreements(*board, placed).empty())
          << placed.name << ":" << joined(disagreements(*board, placed));
   }
   EXPECT_TRUE(board->bridgeRegisters().at(qvsim::board::bridge::kSignature).definition().strapped);
   EXPECT_NE(board->blockAt(0x92000), nullptr);
}

}  // namespace
