// The board with both FPGAs configured and the driver's trigger-line objects over it: the
// non-isolated FPGA map and the mailbox accessor of the non-isolated fixture, the isolated FPGA
// map over the mailbox (its isolated-channel member), the route controller, the register-write
// helper and the board's route programmer. The board's trigger log starts empty.
#pragma once

#include <optional>

#include <qv5917_driver/controllers/RouteController.h>
#include <qv5917_driver/routing/RouteProgrammer.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>

#include "../simboard/niso_fixture.h"

namespace triggerrouting_test
{

using qv5917_regmaps::tQuelvarIsoFpgaRegMap;
using qvsim::board::TriggerWrite;
using simboard_test::tStatus;

// One setting of an edge as the routing resources pass it.
struct Setting
{
   uint32_t type;
   uint32_t value;
};

class TriggerRoutingTest : public simboard_test::NisoBoardTest
{
protected:
   void SetUp() override
   {
      NisoBoardTest::SetUp();
      tStatus status;
      isoMap.emplace(&*mailbox, status, 0u, 0u, 0xFFFFFFFFu);
      ASSERT_EQ(status.getCode(), 0);
      qv5917_regmaps::tQuelvarIsoChannelRegmap* channels[1] = {&isoMap->IsoChannel};
      controller.emplace(&*nisoMap, &*isoMap);
      helper.emplace(&*nisoMap, &*isoMap, channels);
      programmer.emplace(&*controller, &*helper, &mailbox->getMutex());
      triggers().clearWrites();
   }

   void TearDown() override
   {
      programmer.reset();
      helper.reset();
      controller.reset();
      isoMap.reset();
      NisoBoardTest::TearDown();
   }

   qvsim::board::TriggerRouting& triggers() { return niso->triggers(); }

   // One edge programmed as a transaction: begin, its settings in order, end.
   void program(const std::vector<Setting>& settings, tStatus& status)
   {
      programmer->begin(status);
      for (const Setting& s : settings)
      {
         programmer->applySetting(0, s.type, s.value, status);
      }
      programmer->end(status);
   }

   // The trigger writes since the last call.
   std::vector<TriggerWrite> takeWrites()
   {
      std::vector<TriggerWrite> writes = triggers().writes();
      triggers().clearWrites();
      return writes;
   }

   std::optional<tQuelvarIsoFpgaRegMap> isoMap;
   std::optional<qv5917_driver::RouteController> controller;
   std::optional<qv5917_driver::BoardRouteProgrammerHelper> helper;
   std::optional<qv5917_driver::RouteProgrammer> programmer;
};

// The settings of an edge into a mux of the isolated FPGA map, and into one of the
// isolated-channel map.
inline std::vector<Setting> isoFpgaEdge(uint32_t registerId, uint32_t value)
{
   return {{0, 2}, {2, registerId}, {3, value}};
}
inline std::vector<Setting> isoChannelEdge(uint32_t registerId, uint32_t value)
{
   return {{1, 0}, {0, 3}, {2, registerId}, {3, value}};
}

}  // namespace triggerrouting_test
