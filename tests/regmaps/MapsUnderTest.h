// Every generated map of the bridge chip, the timing chip and the board's own blocks (plus the
// board-style map that only the tests build), each over its own recording fake, for tests that
// run over all maps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arm/RegisterMapEngine.h>
#include <qv5917_regMaps/Ina231RegMap.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_QuelvarStateRegmap.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9MeasureStreams.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9SourceStreams.h>
#include <qv5917_regMaps/Quelvar_Ina231PowerMonitorRegMap.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qv5917_regMaps/RequiredRegs.h>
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
   // Selects which fake exists: true means port is set and window is null, false the reverse.
   // log() dereferences the pointer this flag picks, so a helper that fills port must also set it.
   bool frontEnd = false;
   // Stays true for the maps built by memoryMap, windowedMemoryMap and portMap; the board family's
   // helpers and the two entries filled in by hand clear it.
   bool addressKeyed = true;
   // The fakes are declared ahead of map because members are destroyed in reverse order: map is
   // handed a raw pointer to one of them and has to go first. Moving the struct into a vector
   // keeps that pointer valid, since the unique_ptr owners move while the fakes stay in place on
   // the heap.
   std::unique_ptr<FakeMemoryWindow> window;
   std::unique_ptr<FakeFrontEnd> port;
   std::unique_ptr<arm::RegisterMapEngine> map;

   std::vector<Access>& log() { return frontEnd ? port->log : window->log; }
   void clearLog() { log().clear(); }
};

// For maps whose constructor takes just the accessor. mappedSize is not passed to the map; it is
// the bound the fake checks, so an 8-bit access at offset mappedSize, or a 32-bit one at
// mappedSize - 3, lands in outOfBounds.
template <typename tMap>
MapUnderTest memoryMap(const std::string& name, uint32_t mappedSize)
{
   MapUnderTest m;
   m.name = name;
   m.window = std::make_unique<FakeMemoryWindow>(mappedSize);
   m.map = std::make_unique<tMap>(m.window.get());
   return m;
}

// For maps that also take a base and an access window. The window starts at 0 and spans
// 0xFFFFFFFF, which leaves the fake's mappedSize as the bound that matters.
template <typename tMap>
MapUnderTest windowedMemoryMap(const std::string& name, uint32_t mappedSize, uint32_t base)
{
   MapUnderTest m;
   m.name = name;
   m.window = std::make_unique<FakeMemoryWindow>(mappedSize);
   m.map = std::make_unique<tMap>(m.window.get(), base, 0u, 0xFFFFFFFFu);
   return m;
}

// A map of the board's own family (per-register keys, a base and a window).
template <typename tMap>
MapUnderTest boardMemoryMap(const std::string& name, uint32_t mappedSize, uint32_t base)
{
   // Construction is the same as for the windowed maps; the cleared flag is what tells a test that
   // this map uses the other key scheme.
   MapUnderTest m = windowedMemoryMap<tMap>(name, mappedSize, base);
   m.addressKeyed = false;
   return m;
}

// windowSize is a parameter here, unlike in the memory variants, because a map may cover a slice
// of the register space, such as RequiredRegs with 0x20 from base 0xC0. The fake front end has no
// size, so nothing is recorded as out of bounds on this path.
template <typename tMap>
MapUnderTest boardFrontEndMap(const std::string& name, uint32_t base, uint32_t windowSize)
{
   MapUnderTest m;
   m.name = name;
   m.frontEnd = true;
   m.addressKeyed = false;
   m.port = std::make_unique<FakeFrontEnd>();
   m.map = std::make_unique<tMap>(m.port.get(), base, 0u, windowSize);
   return m;
}

// The single-argument counterpart of memoryMap for maps reached through a front-end accessor;
// addressKeyed keeps its default.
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

// Builds new fakes and maps on every call, so soft copies, logs and injected failures from one
// test cannot reach the next. The returned vector must outlive any reference taken from log().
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
   // The mapped size is DO's: the timer map sits at base 0x34 inside that window, and the fake's
   // bound has to cover base plus register offset.
   maps.push_back(windowedMemoryMap<tmx9_regmaps::tOutTimer>(
       "OutTimer", tmx9_regmaps::tDO::kWindowMappedSize, 0x34));
   MapUnderTest board;
   board.name = "BoardStyleTestMap";
   board.frontEnd = true;
   board.addressKeyed = false;
   board.port = std::make_unique<FakeFrontEnd>();
   board.map = std::make_unique<tBoardStyleTestMap>(board.port.get(), 0x100, 0, 0xFFFFFFFFu);
   // The unique_ptr members make the struct move-only, so a named entry has to be moved in.
   maps.push_back(std::move(board));
   using namespace qv5917_regmaps;
   maps.push_back(boardMemoryMap<tQuelvarNisoFpgaRegMap>(
       "QuelvarNisoFpgaRegMap", tQuelvarNisoFpgaRegMap::kWindowMappedSize, 0));
   maps.push_back(boardMemoryMap<tIna231PowerMonitorRegMap>(
       "Ina231PowerMonitorRegMap", tIna231PowerMonitorRegMap::kWindowMappedSize, 0));
   // This map and the next sit at 0x1000 inside the window of tQuelvarNisoFpgaRegMap, whose mapped
   // size is therefore the bound to check against.
   maps.push_back(boardMemoryMap<tDcCommonTmx9SourceStreams>(
       "DcCommonTmx9SourceStreams", tQuelvarNisoFpgaRegMap::kWindowMappedSize, 0x1000));
   maps.push_back(boardMemoryMap<tDcCommonTmx9MeasureStreams>(
       "DcCommonTmx9MeasureStreams", tQuelvarNisoFpgaRegMap::kWindowMappedSize, 0x1000));
   maps.push_back(boardFrontEndMap<tIna231RegMap>("Ina231RegMap", 0, 0xFFFFFFFFu));
   maps.push_back(boardFrontEndMap<tRequiredRegs>("RequiredRegs", 0xC0, 0x20));
   maps.push_back(
       boardFrontEndMap<tQuelvarIsoChannelRegmap>("QuelvarIsoChannelRegmap", 0x1000, 0x800));
   // The isolated side, placed as the board places it: the state bank at the desired-state
   // bank's word address, the isolated FPGA map (with both banks as members) at word 0.
   maps.push_back(boardFrontEndMap<tQuelvarStateRegmap>("QuelvarStateRegmap", 0x1800, 0x200));
   MapUnderTest iso;
   iso.name = "QuelvarIsoFpgaRegMap";
   iso.frontEnd = true;
   iso.addressKeyed = false;
   iso.port = std::make_unique<FakeFrontEnd>();
   // This constructor takes a status as its second argument, which boardFrontEndMap does not pass,
   // so the entry is filled in by hand with the same two flags.
   nQVBRALS100::tStatus clean;
   iso.map = std::make_unique<tQuelvarIsoFpgaRegMap>(iso.port.get(), clean, 0, 0, 0xFFFFFFFFu);
   maps.push_back(std::move(iso));
   return maps;
}

}  // namespace regmaps_test
