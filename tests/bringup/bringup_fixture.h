// Shared fragments of the board-helper tests: a small PCI device carrying the board's PCI IDs
// (no board device around it), the static capability table, and a set-up tracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <board_pci.h>
#include <qvtest.h>

#include <dravk_Utilities/setup/SetupTracker.h>
#include <qv5917_shared/SetupLevel.h>
#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvhtl/BasicString.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <board/board.h>
#include <qvsim/board_ids.h>
#include <qvsim/pci.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/QuelvarHelper.h>

namespace bringup
{

using Level = qv5917_shared::SetupLevel;
using Tracker = dravk::SetupTracker<Level>;
using nQVBRALS100::tStatus;

constexpr int64_t kNotSupported = -52002;
constexpr int64_t kSetupLevelReached = -52010;
constexpr int64_t kMemoryFull = -52000;
constexpr int64_t kInvalidSubsystem = -1074117884;

// A bare PCI device (no board device around it) over a simulated board's PCI function: its
// IDs and BAR 0 as the kernel layer describes them.
class FakeBoard : public nQVBRAL000::tPCIDevice
{
public:
   static std::unique_ptr<FakeBoard> make(qvsim::PciFunction& function);

   FakeBoard(const nQVBRAL000::tPCIDeviceDescription& description, tStatus& status)
       : nQVBRAL000::tPCIDevice(description, status)
   {
   }
};

// Kernel-heap leak check around the static capability table (built by the driver's static
// constructors, as at load) and a board with the first subsystem ID.
class HelperTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override;
   void TearDown() override;

   // A helper set up towards target on tracker_ (the tracker restarted first).
   std::unique_ptr<qv5917_driver::QuelvarHelper> makeHelper(uint32_t target,
                                                            FakeBoard* board = nullptr);
   // Levels 1 to 14 whose task exists, as a bit mask (bit N for level N).
   static uint32_t taskMask(qv5917_driver::QuelvarHelper& helper);
   static uint32_t levelsUpTo(uint32_t level) { return ((1u << (level + 1)) - 1) & ~1u; }

   // A simulated board with the given subsystem ID, its PCI function and a device over it.
   struct SimulatedBoard
   {
      explicit SimulatedBoard(uint16_t subsystemID);
      std::shared_ptr<qvsim::board::Board> board;
      std::unique_ptr<qvsim::PciFunction> function;
      std::unique_ptr<FakeBoard> device;
   };

   std::unique_ptr<SimulatedBoard> sim_;
   qv5917_driver::CoolingModeState coolingModeState_ = {qv5917_driver::kInitialCoolingMode,
                                                        qv5917_driver::kCoolingModeSourceNone};
   Tracker tracker_;
   nQVBRAL000::tEventDescriptor eventDescriptor_;
};

// The names a dispatcher holds, tab-separated, in registration order.
template <typename D>
std::string namesOf(const D& dispatcher)
{
   qvhtl::BasicString<char> list;
   tStatus status;
   dispatcher.getRegistrationList(list, status);
   return std::string(list.begin() == nullptr ? "" : list.begin(), list.length());
}

}  // namespace bringup
