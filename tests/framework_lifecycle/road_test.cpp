// The whole road of a device through the stand-in kernel layer: load, add, start to level 15,
// open, ioctl, close, remove, delete, unload; each failure translated once at the boundary.

#include <algorithm>

#include <qvsim/driver_entry.h>
#include <qvsim/registry.h>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

class RoadTest : public LifecycleTest
{
};

// Two boards that differ in their subsystem ID run through one loaded driver, so state leaking
// from one device into the other would show. The events are collected for both boards together,
// while properties and interfaces are read per device handle.
TEST_F(RoadTest, BothBoardVariantsComeUpAndGoAwayCleanly)
{
   loader_ = std::make_unique<qvsim::Loader>();
   ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
   qvsim::PciFunction variantA(boardPciConfig(QV5917_PCI_SUBSYSTEM_ID_A));
   qvsim::PciFunction variantB(boardPciConfig(QV5917_PCI_SUBSYSTEM_ID_B));
   qvsim::DeviceId a = 0;
   qvsim::DeviceId b = 0;
   ASSERT_EQ(loader_->addDevice(variantA, &a), 0);
   ASSERT_EQ(loader_->addDevice(variantB, &b), 0);

   for (qvsim::DeviceId id : {a, b})
   {
      TestDevice* device = deviceOf(*loader_, id);
      // An ASSERT, since the lines below dereference the pointer.
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(device->getPnPState(), nQVBRAL000::tDeviceCore::kPnPStateReady);
      EXPECT_EQ(device->getIOState(), nQVBRAL000::tDeviceCore::kIOStateRunning);
      EXPECT_EQ(device->getCurrentSetupLevel(), Level::kFullySetUp);
      EXPECT_TRUE(device->getSetupTracker().getStatus().isSuccess());
      // Sixteen PCI properties (the function is PCI Express) and the device's own one.
      void* handle = loader_->deviceHandle(id);
      EXPECT_EQ(qvsim::registeredProperties(handle).size(), 17u);
      // Has to be an ASSERT: the next line dereferences the optional.
      ASSERT_TRUE(qvsim::findProperty(handle, "testProperty").has_value());
      EXPECT_EQ(qvsim::findProperty(handle, "testProperty")->asU32(), 5917u);
      EXPECT_EQ(qvsim::findProperty(handle, "pciSlotPath")->asText(), "0000:00:18");
      ASSERT_EQ(qvsim::registeredInterfaces(handle).size(), 1u);
      EXPECT_EQ(qvsim::registeredInterfaces(handle)[0].name, "test_main");
   }
   // Read from the second board, so a driver that reported variant A's ID for each device would
   // fail here.
   EXPECT_EQ(deviceOf(*loader_, b)->getPCISubsystemID(), QV5917_PCI_SUBSYSTEM_ID_B);

   qvsim::SessionId session = 0;
   ASSERT_EQ(loader_->open(a, &session), 0);
   // Gives the call a valid pointer although the input length is 0.
   const uint8_t none = 0;
   qvsim::IoctlOutcome outcome = loader_->call(session, kCallSetupLevel, &none, 0, 4);
   EXPECT_EQ(outcome.status, 0);
   EXPECT_EQ(outcome.result, 4u);
   ASSERT_EQ(outcome.output.size(), 4u);
   // The level comes back as four bytes; 15 fits in the lowest one, which is stored first.
   EXPECT_EQ(outcome.output[0], 15);
   // Closed before the removal, so that no session is open on the device when its deletion is
   // checked straight after remove().
   loader_->close(session);

   loader_->remove(a);
   EXPECT_TRUE(loader_->deviceDeleted(a));
   loader_->remove(b);
   EXPECT_TRUE(loader_->deviceDeleted(b));
   loader_->unload();
   EXPECT_FALSE(loader_->loaded());
   const std::vector<std::string> expected = {"setUp:15", "task:1", "task:14", "registerProperties",
                                              "postStart"};
   const std::vector<std::string> seen = events();
   // Checks only that each event occurred at least once; neither the order nor a count per board
   // is tested.
   for (const std::string& event : expected)
   {
      EXPECT_NE(std::find(seen.begin(), seen.end(), event), seen.end()) << event;
   }
}

// The refused function must also leave no entry behind: the loader still lists just the board
// added before it.
TEST_F(RoadTest, AFunctionWithOtherIDsIsNotTaken)
{
   addBoard();
   qvsim::PciFunctionConfig other = boardPciConfig(0x1234);
   qvsim::PciFunction stranger(other);
   qvsim::DeviceId id = 0;
   EXPECT_NE(loader_->addDevice(stranger, &id), 0);
   EXPECT_EQ(loader_->devices().size(), 1u);
}

// Every failure reaches the kernel layer once, translated: the call-level status of an ioctl,
// the open of a stopped device, an unknown code.
TEST_F(RoadTest, FailuresAreTranslatedAtTheBoundary)
{
   addBoard();
   qvsim::SessionId session = open();
   qvsim::SessionId stale = open();
   // The reset does reach level 12, yet returns an error because 12 is below the highest level,
   // 15. It also invalidates both sessions opened so far.
   EXPECT_EQ(reset(session, 12), -51104);   // -52010
   EXPECT_EQ(atLevel(session, 0), -51001);  // -1074097799: not in the table
   // Only a session opened after the reset can show the level limit: 12 passes, 13 is refused with
   // the code that stopped set-up.
   qvsim::SessionId fresh = open();
   EXPECT_EQ(atLevel(fresh, 12), 0);
   EXPECT_EQ(atLevel(fresh, 13), -51104);  // -52010
   const uint8_t none = 0;
   EXPECT_EQ(loader_->call(fresh, 0x12345678, &none, 0, 0).status, -51256);    // -52002
   // A known call code with an empty input gets a different error from the unknown code above.
   EXPECT_EQ(loader_->call(fresh, kCallAtLevel, &none, 0, 0).status, -51009);  // -52005
   close(stale);
   close(session);
   close(fresh);
}

// A failing set-up task does not fail the start: the task for level 7 fails, the tracker stays at
// 6, and the device still runs and accepts sessions.
TEST_F(RoadTest, ATaskFailingDuringStartLeavesTheDeviceUpAtTheLevelBelow)
{
   // Set before addBoard(), because the set-up tasks already run while the device is being added.
   config().failLevel = 7;
   config().failCode = -1074100007;
   addBoard();
   EXPECT_EQ(device_->getPnPState(), nQVBRAL000::tDeviceCore::kPnPStateReady);
   EXPECT_EQ(device_->getIOState(), nQVBRAL000::tDeviceCore::kIOStateRunning);
   EXPECT_EQ(device_->getCurrentSetupLevel(), 6);
   qvsim::SessionId session = open();
   EXPECT_EQ(atLevel(session, 6), 0);
   // The caller sees the general code for unlisted errors; the tracker keeps the task's own code,
   // as checked below.
   EXPECT_EQ(atLevel(session, 7), -51001);
   EXPECT_EQ(device_->getSetupTracker().getStatus().getCode(), -1074100007);
   close(session);
}

}  // namespace
}  // namespace lifecycle
