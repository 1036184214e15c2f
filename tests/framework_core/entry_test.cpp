// Driver entry and unload with the static-constructor table and the destructor list, the
// pure-virtual trap, the PCI ID table and version strings, and the add-device callback.

#include <cstring>
#include <string>
#include <vector>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/protons/driver/callbacks.h>
#include <qvsim/board_ids.h>
#include <qvsim/registry.h>
#include <qvsdbg/qvsdbg.h>

#include "framework_fixture.h"

namespace fwtest
{
namespace
{

// ---------------------------------------------------------------- run-time start-up

std::vector<std::string> events;

// Runs from the destructor list with the pointer given at registration, here a name, and logs it
// with a tilde so that construction and destruction can be told apart in events.
void recordDestructor(void* name)
{
   events.push_back(std::string("~") + static_cast<const char*>(name));
}

// Acts as a static constructor for the table: it logs its name and then registers the matching
// destructor, as a real static object would. N has to be 0, 1 or 2.
template <int N>
void constructor()
{
   static const char* const kNames[] = {"A", "B", "C"};
   events.push_back(kNames[N]);
   // The name has static storage, so the pointer is still valid when the destructor list runs much
   // later. The cast only fits the void pointer parameter; recordDestructor() does not write
   // through it.
   nQVBRAL200_cxaAtExit(&recordDestructor, const_cast<char*>(kNames[N]),
                        &nQVBRAL200_staticDestructorListHead);
}

// Logs both ends of its lifetime, so a test can see when a real object held by tStaticObject is
// built and destroyed.
struct Counted
{
   explicit Counted(int v) : value(v) { events.push_back("Counted"); }
   ~Counted() { events.push_back("~Counted"); }
   int value;
};
// constinit rules out a dynamic initializer, so the program's own start-up does not build the
// Counted object. It exists only once construct() has been called.
constinit nQVBRAL000::tStaticObject<Counted> staticCounted;

// Table slots hold functions without arguments, so this wrapper supplies the value 17.
void constructCounted()
{
   staticCounted.construct(17);
}

// Fixture for tests that replace entries of the global constructor table. The table, the reference
// count and the destructor list outlive a test, so the table is saved and restored, and the other
// two must be zero and empty at both ends.
class CppRunTimeTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      // The copy is made before the assertions because TearDown() runs even when SetUp() fails,
      // and it would otherwise write an unfilled array over the table.
      std::memcpy(saved_, nQVBRAL200_staticConstructorTable, sizeof(saved_));
      ASSERT_EQ(nQVBRAL200_runTimeReferenceCount, 0u);
      ASSERT_EQ(nQVBRAL200_staticDestructorListHead, nullptr);
      events.clear();
   }
   void TearDown() override
   {
      std::memcpy(nQVBRAL200_staticConstructorTable, saved_, sizeof(saved_));
      EXPECT_EQ(nQVBRAL200_runTimeReferenceCount, 0u);
      EXPECT_EQ(nQVBRAL200_staticDestructorListHead, nullptr);
      qvtest::KernelHeapTest::TearDown();
   }
   // Slot 29 builds C, slot 7 B, slot 3 A; every other slot is empty.
   static void installConstructors()
   {
      // Slots 0 and 30 are the null end markers and stay as they are. Unused slots between them
      // get the empty constructor, because a null there would be a gap.
      for (uint32_t slot = 1; slot <= 29; ++slot)
      {
         nQVBRAL200_staticConstructorTable[slot] = &nQVBRAL200_emptyStaticConstructor;
      }
      // The table is run from the highest slot down, so these three build C, then B, then A.
      nQVBRAL200_staticConstructorTable[3] = &constructor<0>;
      nQVBRAL200_staticConstructorTable[7] = &constructor<1>;
      nQVBRAL200_staticConstructorTable[29] = &constructor<2>;
   }

   nQVBRAL200_tStaticConstructor saved_[nQVBRAL200_kStaticConstructorTableSize];
};

// Reads the copy saved by SetUp(), which is the table as it was built into the program, before a
// test installs its own constructors.
TEST_F(CppRunTimeTest, GeneratedTableHasMarkersAndNoGaps)
{
   EXPECT_EQ(saved_[0], nullptr);
   EXPECT_EQ(saved_[30], nullptr);
   for (uint32_t slot = 1; slot <= 29; ++slot)
   {
      EXPECT_NE(saved_[slot], nullptr) << slot;
   }
}

TEST_F(CppRunTimeTest, ConstructorsRunOnceAndDestructorsAtTheLastFinalize)
{
   installConstructors();
   initializeCPPRunTime();
   // The second call only raises the reference count to 2; the constructors have already run and
   // are not run again.
   initializeCPPRunTime();
   EXPECT_EQ(events, (std::vector<std::string>{"C", "B", "A"}));
   EXPECT_EQ(nQVBRAL200_runTimeReferenceCount, 2u);
   // This takes the count from 2 to 1, so no destructor runs yet. The next call reaches zero and
   // runs the list, last registered first.
   finalizeCPPRunTime();
   EXPECT_EQ(events.size(), 3u);
   finalizeCPPRunTime();
   EXPECT_EQ(events, (std::vector<std::string>{"C", "B", "A", "~A", "~B", "~C"}));
}

TEST_F(CppRunTimeTest, FailedRegistrationRunsTheDestructorsInReverse)
{
   installConstructors();
   nQVOXM_tDriver record = {};
   record.structSize = sizeof(record);
   qvsim::faults::failNth("registerDriver", 1);
   // The entry has built the static objects by the time registration fails, so it must undo that
   // itself. TearDown() also checks that the reference count is back at zero.
   EXPECT_EQ(nQVBRAL200_driverEntry(&record), qvsim::kStatusFailure);
   EXPECT_EQ(events, (std::vector<std::string>{"C", "B", "A", "~A", "~B", "~C"}));
   // The record was filled in before the registration call, so the name remains even though the
   // driver was refused.
   EXPECT_STREQ(record.name, "qv5917_driver");
}

// The list node is allocated first. When that fails the caller gets -1 and the list head stays
// null, so no half-made record is linked in.
TEST_F(CppRunTimeTest, DestructorRegistrationWithoutMemoryRegistersNothing)
{
   qvsim::faults::failNth("malloc", 1);
   EXPECT_EQ(nQVBRAL200_cxaAtExit(&recordDestructor, const_cast<char*>("X"),
                                  &nQVBRAL200_staticDestructorListHead),
             -1);
   EXPECT_EQ(nQVBRAL200_staticDestructorListHead, nullptr);
}

TEST_F(CppRunTimeTest, StaticObjectIsBuiltByTheTableAndDestroyedAtShutDown)
{
   installConstructors();
   // Slot 5 lies between B in slot 7 and A in slot 3, so Counted is built after B and before A and
   // is destroyed in the mirrored position.
   nQVBRAL200_staticConstructorTable[5] = &constructCounted;
   EXPECT_EQ(staticCounted.get(), nullptr);
   initializeCPPRunTime();
   ASSERT_NE(staticCounted.get(), nullptr);
   EXPECT_EQ(staticCounted.get()->value, 17);
   finalizeCPPRunTime();
   // Destruction also clears the holder, so get() gives null again instead of a pointer to a dead
   // object.
   EXPECT_EQ(staticCounted.get(), nullptr);
   EXPECT_EQ(events,
             (std::vector<std::string>{"C", "B", "Counted", "A", "~A", "~Counted", "~B", "~C"}));
}

// Without memory for its destructor record an object would never be destroyed: it is destroyed
// at once, and the entry fails the load after destroying everything built before it.
TEST_F(CppRunTimeTest, AStaticObjectWhoseDestructorCannotBeRegisteredFailsTheLoad)
{
   installConstructors();
   nQVBRAL200_staticConstructorTable[5] = &constructCounted;
   nQVOXM_tDriver record = {};
   record.structSize = sizeof(record);
   qvsim::faults::failNth("malloc", 3);  // C's record, B's record, then Counted's
   EXPECT_EQ(nQVBRAL200_driverEntry(&record), qvsim::kStatusNoMemory);
   EXPECT_EQ(staticCounted.get(), nullptr);
   // The failure does not stop the table: A is still built after Counted has been destroyed. Only
   // then does the entry give up and destroy A, B and C in reverse order. Counted appears once
   // with a tilde, so it is not destroyed twice.
   EXPECT_EQ(events, (std::vector<std::string>{"C", "B", "Counted", "~Counted", "A", "~A", "~B",
                                               "~C"}));
   EXPECT_TRUE(qvsim::registeredDrivers().empty());
   EXPECT_EQ(record.name, nullptr) << "the record is left as it came";

   // The next load builds everything again.
   qvsim::faults::clearAll();
   events.clear();
   // Success here shows that the failed load left no stale error or reference count behind, and
   // that the same record can be used again.
   ASSERT_EQ(nQVBRAL200_driverEntry(&record), 0);
   ASSERT_NE(staticCounted.get(), nullptr);
   nQVBRAL200_unloadCallback(&record);
   EXPECT_EQ(staticCounted.get(), nullptr);
}

TEST_F(CppRunTimeTest, EntryFillsTheRecordAndUnloadForgetsIt)
{
   nQVOXM_tDriver record = {};
   record.structSize = sizeof(record);
   // Any recognizable pointer would do; it shows below that the entry does not overwrite a field
   // belonging to the kernel layer.
   record.layerPrivate = &record;
   ASSERT_EQ(nQVBRAL200_driverEntry(&record), 0);
   EXPECT_EQ(nQVBRAL200_driverRecord, &record);
   EXPECT_EQ(nQVBRAL200_runTimeReferenceCount, 1u);
   EXPECT_STREQ(record.name, "qv5917_driver");
   EXPECT_EQ(record.open, &nQVBRAL200_openCallback);
   EXPECT_EQ(record.close, &nQVBRAL200_closeCallback);
   EXPECT_EQ(record.read, &nQVBRAL200_readCallback);
   EXPECT_EQ(record.write, &nQVBRAL200_writeCallback);
   EXPECT_EQ(record.ioctl, &nQVBRAL200_ioctlCallback);
   EXPECT_EQ(record.unload, &nQVBRAL200_unloadCallback);
   EXPECT_EQ(record.addDevice, &nQVBRAL200_addDeviceCallback);
   EXPECT_EQ(record.removeDevice, &nQVBRAL200_removeDeviceCallback);
   EXPECT_EQ(record.mmap, &nQVBRAL200_mmapCallback);
   EXPECT_EQ(record.munmap, &nQVBRAL200_munmapCallback);
   EXPECT_EQ(record.deleteDevice, &nQVBRAL200_deleteDeviceCallback);
   EXPECT_EQ(record.layerPrivate, &record);  // fields of the kernel layer stay
   EXPECT_EQ(qvsim::registeredDrivers().size(), 1u);
   // Unload has to undo the whole entry: it clears the global record pointer, unregisters the
   // driver and drops the run-time reference, whose count TearDown() checks.
   nQVBRAL200_unloadCallback(&record);
   EXPECT_EQ(nQVBRAL200_driverRecord, nullptr);
   EXPECT_TRUE(qvsim::registeredDrivers().empty());
}

TEST_F(CppRunTimeTest, PureVirtualCallReportsAndHalts)
{
   std::string output;
   qvsim::debug::HaltRecord halt;
   EXPECT_TRUE(qvtest::haltsOnce([] { __cxa_pure_virtual(); }, &output, &halt));
   // The search starts at the closing bracket, so the test does not depend on the text printed in
   // front of it.
   EXPECT_NE(output.find("] !!ASSERT!!\n"), std::string::npos) << output;
   EXPECT_NE(output.find("BUG: A call to a pure virtual function was made!\n"), std::string::npos);
   EXPECT_EQ(halt.message, "ASSERT");
}

TEST(DriverEntryDataTest, PciIDTableAndVersionStrings)
{
   // The IDs exist twice, as this text and as the numeric array checked below, and the two must
   // agree. The text has one line per accepted board between its markers, and the boards differ
   // only in the subsystem ID.
   const std::string expected =
       std::string("nQVOXM200_beginPCIIDTable\n") +
       QV5917_PCI_VENDOR_ID_TEXT " " QV5917_PCI_DEVICE_ID_TEXT
                                 " " QV5917_PCI_SUBSYSTEM_VENDOR_ID_TEXT
                                 " " QV5917_PCI_SUBSYSTEM_ID_A_TEXT " none none\n" +
       QV5917_PCI_VENDOR_ID_TEXT " " QV5917_PCI_DEVICE_ID_TEXT
                                 " " QV5917_PCI_SUBSYSTEM_VENDOR_ID_TEXT
                                 " " QV5917_PCI_SUBSYSTEM_ID_B_TEXT " none none\n" +
       "nQVOXM200_endPCIIDTable\n";
   EXPECT_EQ(std::string(nQVBRAL200_pciIDTable), expected);
   const uint16_t subsystems[2] = {QV5917_PCI_SUBSYSTEM_ID_A, QV5917_PCI_SUBSYSTEM_ID_B};
   for (int i = 0; i < 2; ++i)
   {
      EXPECT_EQ(nQVBRAL200_acceptedPCIIDs[i].vendorID, QV5917_PCI_VENDOR_ID);
      EXPECT_EQ(nQVBRAL200_acceptedPCIIDs[i].deviceID, QV5917_PCI_DEVICE_ID);
      EXPECT_EQ(nQVBRAL200_acceptedPCIIDs[i].subsystemVendorID, QV5917_PCI_SUBSYSTEM_VENDOR_ID);
      EXPECT_EQ(nQVBRAL200_acceptedPCIIDs[i].subsystemID, subsystems[i]);
   }

   const char* const* versions = nQVBRAL200_getVersionStrings();
   EXPECT_EQ(versions, nQVBRAL200_versionStrings);
   const char* const keys[9] = {"CompanyName",     "",
                                "ProductName",     "OriginalFilename",
                                "FileDescription", "ProductVersion",
                                "FileVersion",     "InternalName",
                                "Comments"};
   for (int i = 0; i < 9; ++i)
   {
      ASSERT_NE(versions[i], nullptr) << i;
      const std::string text = versions[i];
      // Searching backwards from position 0 can only match at the start, so this tests for the
      // prefix.
      ASSERT_EQ(text.rfind("nQVVersion_", 0), 0u) << text;
      const size_t equals = text.find('=');
      ASSERT_NE(equals, std::string::npos) << text;
      // The prefix is 11 characters long, so the key runs from there to the equals sign. With the
      // key Comments the sign is at 19 and 8 characters are taken.
      const std::string key = text.substr(11, equals - 11);
      // An entry with no expected key skips the comparison and is only checked for having some key
      // and some value.
      if (*keys[i] != '\0')
      {
         EXPECT_EQ(key, keys[i]);
      }
      EXPECT_FALSE(key.empty());
      EXPECT_GT(text.size(), equals + 1) << text;
   }
   // A null pointer after the nine strings ends the array for a reader that does not know its
   // length.
   EXPECT_EQ(versions[9], nullptr);
}

// ---------------------------------------------------------------- add device

class AddDeviceTest : public DriverTest
{
};

// The kernel layer's record of a function, by hand: its handle and ID tuple, no resources.
nQVOXM_tPCIDevice recordOf(qvsim::PciFunction& board)
{
   // Value initialization leaves the resources at zero, so a test fills in only the entries it
   // needs.
   nQVOXM_tPCIDevice record = {};
   record.handle = board.handle();
   record.vendorID = board.config().vendorID;
   record.deviceID = board.config().deviceID;
   record.subsystemVendorID = board.config().subsystemVendorID;
   record.subsystemID = board.config().subsystemID;
   return record;
}

TEST_F(AddDeviceTest, BothBoardVariantsAreAcceptedAndComeUpReady)
{
   load();
   for (uint16_t subsystem :
        {uint16_t{QV5917_PCI_SUBSYSTEM_ID_A}, uint16_t{QV5917_PCI_SUBSYSTEM_ID_B}})
   {
      qvsim::PciFunction board(boardPciConfig(subsystem));
      TestDevice* device = add(board);
      ASSERT_NE(device, nullptr) << subsystem;
      EXPECT_EQ(device->getPnPState(), nQVBRAL000::tDeviceCore::kPnPStateReady);
      // The order matters as well: initialization has to be completed before the device is
      // started.
      EXPECT_EQ(device->calls, (std::vector<std::string>{"completeInitialization", "start"}));
      const nQVBRAL000::tPCIDeviceDescription& d = device->description;
      EXPECT_EQ(d.busType, nQVBRAL200_kBusTypePCI);
      EXPECT_EQ(d.context, device);
      EXPECT_EQ(d.kernelDeviceHandle, loader_->deviceHandle(deviceId_));
      EXPECT_EQ(device->getKernelDeviceHandle(), loader_->deviceHandle(deviceId_));
      EXPECT_EQ(d.kernelPCIHandle, board.handle());
      EXPECT_STREQ(d.deviceName, "qv5917_driver");
      EXPECT_EQ(d.subsystemID, subsystem);
      EXPECT_EQ(d.busNumber, board.config().bus);
      EXPECT_EQ(d.deviceNumber, board.config().device);
      EXPECT_EQ(d.revision, board.config().revision);
      EXPECT_EQ(d.numaNode, board.config().numaNode);
      // The device is removed while its board still exists, because the board is destroyed at the
      // end of this pass.
      loader_->remove(deviceId_);
   }
}

TEST_F(AddDeviceTest, UnknownTupleIsAConsistencyFailure)
{
   qvsim::PciFunction board(boardPciConfig(0x1234));
   nQVOXM_tPCIDevice record = recordOf(board);
   int cookie = 0;
   // The slot starts with a non-null pointer so that the failing callback's reset to null can be
   // seen.
   void* slot = &cookie;
   std::string output;
   EXPECT_TRUE(
       qvtest::haltsOnce([&] { nQVBRAL200_addDeviceCallback(&record, nullptr, &slot); }, &output));
   EXPECT_NE(output.find("Got a device we don't recognize. Should never happened."),
             std::string::npos)
       << output;

   // Should the halt hook return, the add fails with -52003.
   const qvsdbg_HaltHook saved = qvsdbg_config.haltHook;
   // This hook returns instead of halting, which lets the code after the failed check run. The
   // hook is global, so the saved one is put back straight after the call.
   qvsdbg_config.haltHook = [](const qvsdbg_LineInfo*, const char*) {};
   slot = &cookie;
   // The kernel layer sees a translated code: the internal status -52003 comes out as -51150, the
   // same pair as in the completeInitialization case further down.
   EXPECT_EQ(nQVBRAL200_addDeviceCallback(&record, nullptr, &slot), -51150);
   qvsdbg_config.haltHook = saved;
   EXPECT_EQ(slot, nullptr);
   EXPECT_EQ(lastConstructedDevice, nullptr);
}

TEST_F(AddDeviceTest, InterruptLineMsiAndFallback)
{
   struct Case
   {
      bool line;
      bool msiRefused;
      bool msi;
      uint16_t kind;
   };
   const Case cases[] = {
       {true, false, true, 0},
       {true, true, false, 6},
       {false, true, false, 0},
       {false, false, true, 0},
   };
   load();
   for (const Case& c : cases)
   {
      SCOPED_TRACE(::testing::Message() << "line " << c.line << " refused " << c.msiRefused);
      qvsim::PciFunctionConfig cfg = boardPciConfig();
      cfg.hasInterruptLine = c.line;
      qvsim::PciFunction board(cfg);
      board.setMsiRefused(c.msiRefused);
      TestDevice* device = add(board);
      ASSERT_NE(device, nullptr);
      const nQVBRAL000::tPCIDeviceDescription& d = device->description;
      EXPECT_EQ(d.msiInUse, c.msi ? 1u : 0u);
      EXPECT_EQ(d.interruptKind, c.kind);
      // With MSI the description must hold the line in effect after the switch, not the legacy
      // one.
      EXPECT_EQ(d.interruptLine, c.msi ? board.currentLine() : board.legacyLine());
      if (!c.line && !c.msi)
      {
         EXPECT_EQ(d.interruptLine, 0u);
      }
      loader_->remove(deviceId_);
   }
}

TEST_F(AddDeviceTest, ResourcesAreSortedIntoWindows)
{
   config().interfaceCount = 0;
   qvsim::PciFunction board(boardPciConfig());
   nQVOXM_tPCIDevice record = recordOf(board);
   // An entry with both flags counts as an I/O window only. Windows are packed in record order, so
   // entries 0 and 4 become I/O windows 0 and 1, and entries 1 and 3 become memory windows 0 and
   // 1. Entry 2 has neither flag and gets no window.
   record.resources[0] = {0x1000, 0x100, nQVOXM_kPCIResourceIO | nQVOXM_kPCIResourceMemory, 0};
   record.resources[1] = {0x123456000ull, 0x100002000ull, nQVOXM_kPCIResourceMemory, 0};
   record.resources[2] = {0xAAAA, 0xBB, 0, 0};
   record.resources[3] = {0xFE000000, 0x1000, nQVOXM_kPCIResourceMemory, 0};
   record.resources[4] = {0x2000, 0x20, nQVOXM_kPCIResourceIO, 0};
   int cookie = 0;
   void* slot = &cookie;
   ASSERT_EQ(nQVBRAL200_addDeviceCallback(&record, nullptr, &slot), 0);
   // The slot holds a tDevice pointer, so the void pointer is first cast back to that type and
   // only then down to TestDevice.
   TestDevice* device = static_cast<TestDevice*>(static_cast<nQVBRAL000::tDevice*>(slot));
   const nQVBRAL000::tPCIDeviceDescription& d = device->description;
   ASSERT_EQ(d.numIOWindows, 2);
   EXPECT_EQ(d.ioWindows[0].base, 0x1000u);
   EXPECT_EQ(d.ioWindows[1].base, 0x2000u);
   ASSERT_EQ(d.numMemoryWindows, 2);
   EXPECT_EQ(d.memoryWindows[0].base, 0x123456000ull);
   EXPECT_EQ(d.memoryWindows[0].size, 0x100002000ull);
   EXPECT_EQ(d.memoryWindows[1].base, 0xFE000000u);
   // The raw copy keeps the record's own positions, including the entry without a window, and only
   // the low 32 bits: base 0x123456000 becomes 0x23456000 and size 0x100002000 becomes 0x2000. The
   // windows keep the full values.
   const uint32_t rawStarts[6] = {0x1000, 0x23456000, 0xAAAA, 0xFE000000, 0x2000, 0};
   const uint32_t rawSizes[6] = {0x100, 0x2000, 0xBB, 0x1000, 0x20, 0};
   for (int i = 0; i < 6; ++i)
   {
      EXPECT_EQ(d.rawResources[i].start, rawStarts[i]) << i;
      EXPECT_EQ(d.rawResources[i].size, rawSizes[i]) << i;
   }
   // The callbacks are called by hand here, without the loader, so the test has to remove the
   // device and then delete it, in that order.
   nQVBRAL200_removeDeviceCallback(device);
   nQVBRAL200_deleteDeviceCallback(device);
}

TEST_F(AddDeviceTest, FailedSecondInterfaceRollsEverythingBack)
{
   config().interfaceCount = 2;
   load();
   qvsim::PciFunction board(boardPciConfig());
   // The first interface is registered and the second refused, so there is something to roll back.
   // Exactly two calls are expected, which means that the failed one is not retried.
   qvsim::faults::failNth("registerDeviceInterface", 2);
   // The counter runs on across tests, so only the difference is meaningful.
   const int destroyedBefore = destroyedTestDevices.load();
   int32_t result = 0;
   EXPECT_EQ(add(board, &result), nullptr);
   EXPECT_EQ(result, -51352);
   EXPECT_EQ(qvsim::faults::calls("registerDeviceInterface"), 2u);
   EXPECT_EQ(destroyedTestDevices.load() - destroyedBefore, 1);
   EXPECT_EQ(liveTestDevices.load(), 0);
   EXPECT_TRUE(qvsim::registeredInterfaces().empty());
   // No misuse report means that the rollback did not release something twice or release what was
   // never registered.
   EXPECT_TRUE(qvsim::misuseReports().empty());
}

TEST_F(AddDeviceTest, RefusedPropertyRollsEverythingBack)
{
   config().interfaceCount = 2;
   load();
   qvsim::PciFunction board(boardPciConfig());
   // Both PCI properties and the first device property pass, the second is refused.
   qvsim::faults::failNth("registerProperty", 4);
   int32_t result = 0;
   EXPECT_EQ(add(board, &result), nullptr);
   EXPECT_EQ(result, -51150);
   EXPECT_EQ(liveTestDevices.load(), 0);
   EXPECT_TRUE(qvsim::registeredInterfaces().empty());
   // Three properties were registered before the refusal, and none of them may remain.
   EXPECT_EQ(qvsim::liveKernelObjects().properties, 0u);
   EXPECT_TRUE(qvsim::misuseReports().empty());
}

TEST_F(AddDeviceTest, EmptyInterfaceListStillRegistersProperties)
{
   config().interfaceCount = 0;
   load();
   qvsim::PciFunction board(boardPciConfig());
   ASSERT_NE(add(board), nullptr);
   void* handle = loader_->deviceHandle(deviceId_);
   EXPECT_TRUE(qvsim::registeredInterfaces(handle).empty());
   // Properties do not depend on interfaces: with none configured, the full set is still
   // registered.
   EXPECT_EQ(qvsim::registeredProperties(handle).size(), 8u);  // 2 PCI + 6 device
   loader_->remove(deviceId_);
}

TEST_F(AddDeviceTest, FactoryAndStartFailuresLeaveNoDevice)
{
   struct Case
   {
      const char* name;
      void (*configure)(DeviceConfig&);
      int32_t result;
      // Tells whether the device object came into being. If allocation fails there is nothing to
      // destroy; after the later failures exactly one object must be destroyed.
      bool constructed;
   };
   // The cases follow the order of bring-up, from allocation to start, and each failing stage must
   // reach the kernel layer as its own result code.
   const Case cases[] = {
       {"no memory", [](DeviceConfig& c) { c.failAllocation = true; }, -51352, false},
       {"constructor", [](DeviceConfig& c) { c.constructorCode = -52008; }, -51202, true},
       {"completeInitialization", [](DeviceConfig& c) { c.completeInitializationCode = -52003; },
        -51150, true},
       {"start", [](DeviceConfig& c) { c.startCode = -52005; }, -51009, true},
   };
   load();
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      // Starts from defaults, so that the failure chosen by the previous case does not stay active
      // and hide this one.
      config() = DeviceConfig();
      c.configure(config());
      // The pointer is global and would otherwise still show the device of an earlier case, even
      // where no object is constructed.
      lastConstructedDevice = nullptr;
      const int destroyedBefore = destroyedTestDevices.load();
      qvsim::PciFunction board(boardPciConfig());
      int32_t result = 0;
      EXPECT_EQ(add(board, &result), nullptr);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(lastConstructedDevice != nullptr, c.constructed);
      EXPECT_EQ(destroyedTestDevices.load() - destroyedBefore, c.constructed ? 1 : 0);
      EXPECT_EQ(liveTestDevices.load(), 0);
   }
}

}  // namespace
}  // namespace fwtest
