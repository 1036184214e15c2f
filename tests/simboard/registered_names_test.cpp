// The names every register-map description states for its map are the names the board's
// register-access dispatcher holds once the board is set up: asked through the ioctl road, the
// tab-separated list holds each stated name once and nothing else.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <qv5917_regMaps/Quelvar_DcCommonTmx9MeasureStreams.h>
#include <qv5917_regMaps/Quelvar_DcCommonTmx9SourceStreams.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qv5917_regMaps/Quelvar_QuelvarStateRegmap.h>
#include <qv5917_regMaps/RequiredRegs.h>
#include <tmx9_regMaps/OutTimer.h>
#include <wexelTools/armgen/StreamCircuitRegMap.h>

#include <qv5917_driver/regMaps/IsolatedRegMaps.h>
#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>

#include "whole_road_fixture.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qv5917_driver::NonIsolatedRegMaps;
using qv5917_driver::TMX9RegMaps;

// The names one description states, with the description's class.
struct Description
{
   // This label only appears in failure messages. It is never compared with a registered name, so
   // it may differ from the names the description states.
   const char* map;
   // Points at the map class's own static array, so nothing is copied or freed here.
   const char* const* names;
   // Counts the names without the null entry that ends the array.
   uint32_t count;
};

// Map must offer kRegisteredNames and kRegisteredNameCount as static members. No map object is
// built, so the list can be gathered without a board.
template <class Map>
Description describe(const char* map)
{
   // The entry just past the counted names must be the null terminator. A count that is too small
   // would leave a real name at this index and fail here, naming the map.
   EXPECT_EQ(Map::kRegisteredNames[Map::kRegisteredNameCount], nullptr) << map;
   return {map, Map::kRegisteredNames, Map::kRegisteredNameCount};
}

// Every register-map description the driver builds maps from.
std::vector<Description> descriptions()
{
   return {
       describe<TMX9RegMaps::tSwitchedWexelBimRegMap>("SwitchedWexelBimRegMap"),
       describe<TMX9RegMaps::tWEXELRegMap>("WEXEL"),
       describe<TMX9RegMaps::tIsolationPortRegMap>("IsolationPortRegMap"),
       describe<TMX9RegMaps::tIOPort2RegMap>("IOPort2RegMap"),
       describe<TMX9RegMaps::tConfigPortWindowRegMap>("WEXELConfigPortWindow"),
       describe<TMX9RegMaps::tConfigPortSPIRegMap>("WEXELConfigPortSPI"),
       describe<TMX9RegMaps::tTriggersRegMap>("Triggers"),
       describe<TMX9RegMaps::tDORegMap>("DO"),
       describe<tmx9_regmaps::tOutTimer>("OutTimer"),
       describe<TMX9RegMaps::tDMAChannelRegMap>("WEXELDMAChannel"),
       describe<wexeltools::tStreamCircuitRegMapWithOffset<0u>>("StreamCircuitRegMap"),
       describe<NonIsolatedRegMaps::tNisoFpgaRegMap>("QuelvarNisoFpgaRegMap"),
       describe<NonIsolatedRegMaps::tPowerMonitorEngineRegMap>("Quelvar_Ina231PowerMonitorRegMap"),
       describe<NonIsolatedRegMaps::tIna231RegMap>("Ina231RegMap"),
       describe<qv5917_regmaps::tRequiredRegs>("RequiredRegs"),
       describe<qv5917_regmaps::tDcCommonTmx9MeasureStreams>("Quelvar_DcCommonTmx9MeasureStreams"),
       describe<qv5917_regmaps::tDcCommonTmx9SourceStreams>("Quelvar_DcCommonTmx9SourceStreams"),
       describe<qv5917_regmaps::tQuelvarIsoFpgaRegMap>("QuelvarIsoFpgaRegMap"),
       describe<qv5917_regmaps::tQuelvarIsoChannelRegmap>("Quelvar_QuelvarIsoChannelRegmap"),
       describe<qv5917_regmaps::tQuelvarStateRegmap>("Quelvar_QuelvarStateRegmap"),
   };
}

class RegisteredNamesTest : public simboard_test::WholeRoadTest
{
protected:
   // The register-access dispatcher's names, through the two listing calls.
   std::vector<std::string> registeredNames()
   {
      calls::arm_getSizeOfRegistrationList_In sizeIn{};
      const auto size = call<calls::arm_getSizeOfRegistrationList_Out>(
          calls::kCode_arm_getSizeOfRegistrationList, sizeIn);
      EXPECT_EQ(size.status, 0);
      // Past 1 means at least one character of names besides the extra byte checked below.
      EXPECT_GT(size.size, 1u);
      // One byte more than the list, to see that no terminator is copied.
      const std::string filler(size.size, '#');
      // The ioctl input carries an address rather than a pointer, so the filler is placed in the
      // loader's user space and its address is handed over.
      const uint64_t buffer = loader->userSpace().place(filler.data(), filler.size());
      calls::arm_getRegistrationList_In listIn{};
      listIn.bufferAddress = buffer;
      const auto list =
          call<calls::arm_getRegistrationList_Out>(calls::kCode_arm_getRegistrationList, listIn);
      EXPECT_EQ(list.status, 0);
      std::string text(size.size, '\0');
      // Reads back the whole buffer, including the last byte, which must still hold the filler.
      loader->userSpace().read(buffer, text.data(), size.size);
      EXPECT_EQ(text.back(), '#');
      // Drops the filler byte so that it does not become part of the last name.
      text.pop_back();
      std::vector<std::string> names;
      size_t start = 0;
      // Splits at the tabs: for "A\tB" the loop stores "A" and moves start to 2, finds no further
      // tab and ends.
      for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start))
      {
         names.push_back(text.substr(start, tab - start));
         start = tab + 1;
      }
      // The last name has no tab after it, so it is added here. A trailing tab would give an empty
      // name, which the test then reports as not stated.
      names.push_back(text.substr(start));
      return names;
   }
};

TEST_F(RegisteredNamesTest, EachDescriptionStatesTheNamesItsMapIsRegisteredUnder)
{
   // Every stated name, with the description that states it.
   std::map<std::string, std::string> stated;
   for (const Description& d : descriptions())
   {
      for (uint32_t i = 0; i < d.count; ++i)
      {
         // emplace keeps the first entry when a name is stated twice, so the message can show both
         // descriptions.
         EXPECT_TRUE(stated.emplace(d.names[i], d.map).second)
             << d.names[i] << " stated by " << d.map << " and " << stated[d.names[i]];
      }
   }

   // Counts occurrences, since a plain set would hide a name listed twice.
   std::map<std::string, int> registered;
   for (const std::string& name : registeredNames())
   {
      ++registered[name];
   }
   for (const auto& [name, count] : registered)
   {
      EXPECT_EQ(count, 1) << name << " is registered " << count << " times";
      EXPECT_EQ(stated.count(name), 1u) << name << " is registered, but no description says so";
   }
   // The opposite direction: a stated name that the dispatcher lacks.
   for (const auto& [name, map] : stated)
   {
      EXPECT_EQ(registered.count(name), 1u) << map << " states " << name << ", never registered";
   }
   // Pins the total, because a name dropped from both its description and the dispatcher would
   // pass both loops above. The 20 descriptions give 25 names, so some state more than one.
   EXPECT_EQ(registered.size(), 25u);
}

}  // namespace
