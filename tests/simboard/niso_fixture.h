// The simulated board with its non-isolated FPGA, BAR 0 mapped as the non-isolated register-map
// set maps it, and the driver-side objects over it: the non-isolated FPGA map (window BAR 0 +
// 0x80000, 0x1400 bytes), the stand-alone power-monitor engine map (BAR 0 + 0x80320, 0x18
// bytes), the mailbox accessor of the isolated FPGA and the two INA231 accessors with their
// shared lock. Runs on the virtual clock.
#pragma once

#include <optional>

#include <board/niso_fpga.h>
#include <drevantSharedSource/frontEndAccessors/ChassisPowerMonitorFrontEndAccessor.h>
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceWindowAdapter.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qv5917_driver/regMaps/WindowedFrontEndAccessor.h>
#include <qv5917_regMaps/Ina231RegMap.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qv5917_regMaps/Quelvar_Ina231PowerMonitorRegMap.h>
#include <qvsim/clock.h>

#include "simboard_fixture.h"

namespace simboard_test
{

using qv5917_regmaps::tIna231PowerMonitorRegMap;
using qv5917_regmaps::tIna231RegMap;
using qv5917_regmaps::tQuelvarNisoFpgaRegMap;
using qvsim::board::NonIsolatedFpga;

// A hardware-state checker that a test programs: it counts its calls, may report an error,
// and may run an action (a nested mailbox access) with the caller's status.
class ScriptedChecker : public dravk::HardwareStateCheckerInterface
{
public:
   void checkHardwareState(tStatus& status) override
   {
      ++calls;
      if (status.isFatal())
      {
         return;
      }
      if (action)
      {
         action(status);
      }
      if (code != 0)
      {
         status.setCode(code, "qv5917_driver", "ScriptedChecker", 1);
      }
   }

   int calls = 0;
   int64_t code = 0;
   std::function<void(tStatus&)> action;
};

class NisoBoardTest : public SimBoardTest
{
protected:
   typedef nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> tWindow;
   typedef drevantsharedsource::PCIMemorySpaceWindowAdapter<tWindow> tAdapter;
   typedef qv5917_driver::WindowedFrontEndAccessor<qv5917_regmaps::nQuelvarNisoFpgaRegMap::kChPort0>
       tMailbox;
   template <qv5917_regmaps::nIna231PowerMonitorRegMap::Ina231DeviceSelectType kDevice>
   using tPowerMonitorAccessor = drevantsharedsource::ChassisPowerMonitorFrontEndAccessor<
       tIna231PowerMonitorRegMap::tIna231ConfigReg, tIna231PowerMonitorRegMap::tIna231ReadReg,
       0x200000u, 0x20000000u, 0u,
       drevantsharedsource::ChassisPowerMonitorDeviceSelector<
           tIna231PowerMonitorRegMap::tIna231ConfigReg,
           qv5917_regmaps::nIna231PowerMonitorRegMap::Ina231DeviceSelectType, kDevice>>;

   static constexpr uint64_t kNiso = 0x80000;

   void SetUp() override
   {
      SimBoardTest::SetUp();
      clock.emplace(0);
      makeBoard();
      board->configureFpgas();
      niso = &board->nonIsolatedFpga();
      const tWindow bar0 = mapBar0();
      auto* base = static_cast<uint8_t*>(bar0.getAddress());
      nisoWindow = tWindow(base + tQuelvarNisoFpgaRegMap::kWindowBarOffset,
                           tQuelvarNisoFpgaRegMap::kWindowMappedSize);
      engineWindow = tWindow(base + tIna231PowerMonitorRegMap::kWindowBarOffset,
                             tIna231PowerMonitorRegMap::kWindowMappedSize);
      nisoMap.emplace(&nisoAdapter, 0u, 0u, 0xFFFFFFFFu);
      engineMap.emplace(&engineAdapter, 0u, 0u, 0xFFFFFFFFu);
      tStatus status;
      mailbox.emplace(&*nisoMap, &checker, status);
      powerLock.create(status);
      monitor12v.emplace(&engineMap->Ina231ConfigReg, &engineMap->Ina231ReadReg, &powerLock);
      monitor33v.emplace(&engineMap->Ina231ConfigReg, &engineMap->Ina231ReadReg, &powerLock);
      ASSERT_TRUE(status.isSuccess());
      board->clearLog();
   }

   void TearDown() override
   {
      monitor33v.reset();
      monitor12v.reset();
      powerLock.destroy();
      mailbox.reset();
      engineMap.reset();
      nisoMap.reset();
      niso = nullptr;
      clock.reset();
      SimBoardTest::TearDown();
   }

   // The log entries of one kind at one offset of the non-isolated FPGA window.
   std::vector<uint64_t> valuesAt(bool write, uint64_t nisoOffset) const
   {
      std::vector<uint64_t> out;
      for (const BarAccess& a : accesses(write))
      {
         if (a.offset == kNiso + nisoOffset)
         {
            out.push_back(a.value);
         }
      }
      return out;
   }

   std::optional<qvsim::VirtualClockScope> clock;
   NonIsolatedFpga* niso = nullptr;
   tWindow nisoWindow;
   tWindow engineWindow;
   tAdapter nisoAdapter{&nisoWindow};
   tAdapter engineAdapter{&engineWindow};
   std::optional<tQuelvarNisoFpgaRegMap> nisoMap;
   std::optional<tIna231PowerMonitorRegMap> engineMap;
   ScriptedChecker checker;
   std::optional<tMailbox> mailbox;
   nQVBRAL000::tMutex powerLock{};
   std::optional<tPowerMonitorAccessor<qv5917_regmaps::nIna231PowerMonitorRegMap::kIna231Device12V>>
       monitor12v;
   std::optional<tPowerMonitorAccessor<qv5917_regmaps::nIna231PowerMonitorRegMap::kIna231Device3V3>>
       monitor33v;
};

}  // namespace simboard_test
