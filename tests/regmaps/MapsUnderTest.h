// Every generated map of the bridge chip and the timing chip (plus the board-style map that
// only the tests build), each over its own recording fake, for tests that run over all maps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arm/RegisterMapEngine.h>
#include <regmapsTest/BoardStyleTestMap.h>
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

#include "RegisterFakes.h"

namespace regmaps_test
{

// One map with its access path.
struct MapUnderTest
{
   std::string name;
   bool frontEnd = false;
   bool addressKeyed = true;
   std::unique_ptr<FakeMemoryWindow> window;
   std::unique_ptr<FakeFrontEnd> port;
   std::unique_ptr<arm::RegisterMapEngine> map;

   std::vector<Access>& log() { return frontEnd ? port->log : window->log; }
   void clearLog() { log().clear(); }
};

template <typename tMap>
MapUnderTest memoryMap(const std::string& name, uint32_t mappedSize)
{
   MapUnderTest m;
   m.name = name;
   m.window = std::make_unique<FakeMemoryWindow>(mappedSize);
   m.map = std::make_unique<tMap>(m.window.get());
   return m;
}

template <typename tMap>
MapUnderTest windowedMemoryMap(const std::string& name, uint32_t mappedSize, uint32_t base)
{
   MapUnderTest m;
   m.name = name;
   m.window = std::make_unique<FakeMemoryWindow>(mappedSize);
   m.map = std::make_unique<tMap>(m.window.get(), base, 0u, 0xFFFFFFFFu);
   return m;
}

template <typename tMap>
MapUnderTest portMap(const std::string& name)
{
   MapUnderTest m;
   m.name = name;
   m.frontEnd = true;
   m.port = std::make_unique<FakeFrontEnd>();
   m.map = std::make_unique<tMap>(m.port.get());
   return m;
}

inline std::vector<MapUnderTest> allMaps()
{
   using namespace wexeltools;
   std::vector<MapUnderTest> maps;
   maps.push_back(
       memoryMap<tWEXELWithOffset<0u>>("WEXEL", tWEXELWithOffset<0u>::kWindowMappedSize));
   maps.push_back(memoryMap<tWEXELDMAChannelWithOffset<0u>>(
       "WEXELDMAChannel", tWEXELDMAChannelWithOffset<0u>::kWindowMappedSize));
   maps.push_back(memoryMap<tWEXELConfigPortSPIWithOffset<0u>>(
       "WEXELConfigPortSPI", tWEXELConfigPortSPIWithOffset<0u>::kWindowMappedSize));
   maps.push_back(memoryMap<tWEXELConfigPortWindowWithOffset<0u>>(
       "WEXELConfigPortWindow", tWEXELConfigPortWindowWithOffset<0u>::kWindowMappedSize));
   maps.push_back(portMap<tIOPort2RegMapWithOffset<0u>>("IOPort2RegMap"));
   maps.push_back(portMap<tIsolationPortRegMapWithOffset<0u>>("IsolationPortRegMap"));
   maps.push_back(memoryMap<tSwitchedWexelBimRegMapWithOffset<0u>>(
       "SwitchedWexelBimRegMap", tSwitchedWexelBimRegMapWithOffset<0u>::kWindowMappedSize));
   maps.push_back(
       memoryMap<tTriggersWithOffset<0u>>("Triggers", tTriggersWithOffset<0u>::kWindowMappedSize));
   maps.push_back(memoryMap<tStreamCircuitRegMapWithOffset<0u>>(
       "StreamCircuitRegMap", tStreamCircuitRegMapWithOffset<0u>::kWindowMappedSize));
   maps.push_back(
       windowedMemoryMap<tmx9_regmaps::tDO>("DO", tmx9_regmaps::tDO::kWindowMappedSize, 0));
   maps.push_back(windowedMemoryMap<tmx9_regmaps::tOutTimer>(
       "OutTimer", tmx9_regmaps::tDO::kWindowMappedSize, 0x34));
   MapUnderTest board;
   board.name = "BoardStyleTestMap";
   board.frontEnd = true;
   board.addressKeyed = false;
   board.port = std::make_unique<FakeFrontEnd>();
   board.map = std::make_unique<tBoardStyleTestMap>(board.port.get(), 0x100, 0, 0xFFFFFFFFu);
   maps.push_back(std::move(board));
   return maps;
}

}  // namespace regmaps_test
