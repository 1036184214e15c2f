// Kernel-layer callbacks: status translation, ioctl descriptor handling, notifier requests,
// read/write/mmap defaults, open/close, removal and property registration.

#include <cstring>

#include <qvbral/protons/driver/callbacks.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include "framework_fixture.h"

namespace fwtest
{
namespace
{

// Owns the simulated board and one session for the tests that call start(). Tests that need a
// special driver configuration set it before start() or load().
class KernelCallbacksTest : public DriverTest
{
protected:
   void SetUp() override
   {
      DriverTest::SetUp();
      board_ = std::make_unique<qvsim::PciFunction>(boardPciConfig());
   }
   void TearDown() override
   {
      // The loader goes first, since the device that it added was made for this board.
      loader_.reset();
      board_.reset();
      DriverTest::TearDown();
   }

   // Loads the driver, adds the board and opens one session.
   void start()
   {
      // An ASSERT that fails in here leaves start() but not the test that called it.
      load();
      device_ = add(*board_);
      ASSERT_NE(device_, nullptr);
      ASSERT_EQ(loader_->open(deviceId_, &session_), 0);
   }
   // The context that the loader keeps for the session is the driver's session object, which lets
   // tests compare it with what the device recorded.
   tSession* session() const { return static_cast<tSession*>(loader_->sessionContext(session_)); }

   std::unique_ptr<qvsim::PciFunction> board_;
   TestDevice* device_ = nullptr;
   qvsim::SessionId session_ = 0;
};

TEST_F(KernelCallbacksTest, CallStatusIsTranslatedAtTheBoundary)
{
   // Captured by reference, so the loop below can change what the handler reports without loading
   // the driver again.
   int64_t code = 0;
   config().ioctl = [&](uint32_t, nQVBRAL000::tUserBuffer&, nQVBRAL000::tUserBuffer&,
                        tStatus& status) -> uint64_t
   {
      // For 0 the status is not touched at all, which tests the plain success path.
      if (code != 0)
      {
         status.setCode(code, "qv5917_driver", __FILE__, __LINE__);
      }
      return 0;
   };
   start();
   // Each pair is the code set by the driver and the code the caller gets. Several inputs end in
   // -51001, among them the positive 240000, so the original code cannot be recovered from the
   // result.
   const std::pair<int64_t, int32_t> table[] = {
       {0, 0},           {-52000, -51352},      {-52002, -51256}, {-52005, -51009},
       {-52007, -51550}, {-52010, -51104},      {-52022, -51001}, {-52009, -51001},
       {240000, -51001}, {-1074097799, -51001},
   };
   for (const auto& [platform, kernel] : table)
   {
      code = platform;
      EXPECT_EQ(loader_->call(session_, 0x40208100, nullptr, 0, 4).status, kernel) << platform;
   }
}

TEST_F(KernelCallbacksTest, UnknownCodeFallsBackToTheNotSupportedDefault)
{
   start();
   const qvsim::IoctlOutcome outcome = loader_->call(session_, 0x1234, nullptr, 0, 8);
   // The same code that -52002 is translated to.
   EXPECT_EQ(outcome.status, -51256);
   // The preset value is still there, because no bytes were reported as written.
   EXPECT_EQ(outcome.result, 0xFFFFFFFFu);
   // The request did reach the device, with the session it was made on, before it was refused.
   ASSERT_EQ(device_->ioctlSessions.size(), 1u);
   EXPECT_EQ(device_->ioctlSessions[0], session());
}

TEST_F(KernelCallbacksTest, ResultFieldIsWrittenOnlyWhenBytesWereWritten)
{
   // The handler returns this number whatever it really wrote, which separates the reported count
   // from the data.
   uint64_t bytes = 0;
   uint64_t seenIn = 0;
   uint64_t seenOut = 0;
   config().ioctl = [&](uint32_t, nQVBRAL000::tUserBuffer& in, nQVBRAL000::tUserBuffer& out,
                        tStatus& status) -> uint64_t
   {
      seenIn = in.getSize();
      seenOut = out.getSize();
      uint32_t value = 0;
      in.read(0, &value, sizeof(value), status);
      value += 1;
      out.write(0, &value, sizeof(value), status);
      return bytes;
   };
   start();
   const uint32_t input = 41;
   for (uint64_t written : {uint64_t{0}, uint64_t{4}})
   {
      bytes = written;
      const qvsim::IoctlOutcome outcome = loader_->call(session_, 0x40208100, &input, 4, 4);
      EXPECT_EQ(outcome.status, 0);
      // The loader presets the field to all ones: untouched when nothing was written.
      EXPECT_EQ(outcome.result, written == 0 ? 0xFFFFFFFFu : 4u);
      uint32_t output = 0;
      std::memcpy(&output, outcome.output.data(), 4);
      // 41 + 1 arrives in both rounds, so the output data does not depend on the count that the
      // handler returns.
      EXPECT_EQ(output, 42u);
   }
   EXPECT_EQ(seenIn, 4u);
   EXPECT_EQ(seenOut, 4u);
}

TEST_F(KernelCallbacksTest, UnreadableDescriptorReturnsTheKernelCodeAndRunsNothing)
{
   start();
   // Mapping a page and releasing it again yields an address that is certain not to be mapped.
   const uint64_t unmapped = loader_->userSpace().map(4096);
   loader_->userSpace().unmap(unmapped);
   EXPECT_EQ(loader_->ioctl(session_, 0x40208100, unmapped), qvsim::kStatusBadAddress);
   EXPECT_TRUE(device_->ioctlSessions.empty());
}

TEST_F(KernelCallbacksTest, AResultFieldThatCannotBeWrittenBackFailsTheCall)
{
   config().ioctl = [&](uint32_t, nQVBRAL000::tUserBuffer&, nQVBRAL000::tUserBuffer& out,
                        tStatus& status) -> uint64_t
   {
      // The handler needs no input, so the descriptor below names just an output buffer.
      const uint32_t value = 42;
      out.write(0, &value, sizeof(value), status);
      return 4;
   };
   start();
   qvsim::UserSpace& space = loader_->userSpace();
   const uint64_t output = space.map(4);
   // The descriptor can be read but not written: its page is read-only for the kernel.
   const uint64_t descriptor = space.map(32);
   // The output address is at offset 8, its size at 20 and the result field at 24. The field is
   // preset to all ones, as the loader does for its own calls.
   space.put<uint64_t>(descriptor + 8, output);
   space.put<uint32_t>(descriptor + 20, 4);
   space.put<uint32_t>(descriptor + 24, 0xFFFFFFFFu);
   space.protect(descriptor, qvsim::UserSpace::Access::ReadOnly);
   EXPECT_EQ(loader_->ioctl(session_, 0x40208100, descriptor), qvsim::kStatusBadAddress);
   // The failed write left the field alone, although the handler had reported 4 bytes.
   EXPECT_EQ(space.get<uint32_t>(descriptor + 24), 0xFFFFFFFFu);
   EXPECT_EQ(space.get<uint32_t>(output), 42u) << "the call itself ran";
}

TEST_F(KernelCallbacksTest, NotifierRequestsReachTheDevice)
{
   start();
   EXPECT_EQ(loader_->createNotifier(session_, 0x1122334455667788ull, 4242, 0x80000000u), 0);
   // Only the low 32 bits of a destroy argument count, and it always answers 0.
   EXPECT_EQ(loader_->ioctl(session_, 0xFF01, 0xABCD000080000000ull), 0);
   // One record for the creation and one for the destruction, in that order.
   ASSERT_EQ(device_->notifierCalls.size(), 2u);
   const TestDevice::NotifierCall& created = device_->notifierCalls[0];
   EXPECT_TRUE(created.create);
   EXPECT_EQ(created.type, 0x80000000u);
   EXPECT_EQ(created.userValue, 0x1122334455667788ull);
   EXPECT_EQ(created.port, 4242u);
   EXPECT_EQ(created.statusOnEntry, 0);
   EXPECT_EQ(created.session, session());
   EXPECT_FALSE(device_->notifierCalls[1].create);
   // The argument was 0xABCD000080000000; its low half is the type that was created above.
   EXPECT_EQ(device_->notifierCalls[1].type, 0x80000000u);
}

TEST_F(KernelCallbacksTest, NotifierBlockThatCannotBeReadIsPassedOnZeroedWithTheError)
{
   start();
   const uint64_t unmapped = loader_->userSpace().map(4096);
   loader_->userSpace().unmap(unmapped);
   // -51021 has no entry: it comes in as -52008 and goes out as -51202.
   EXPECT_EQ(loader_->ioctl(session_, 0x4010FF00, unmapped), -51202);
   // The device is called even though the block could not be read, so it has to look at the
   // incoming status before it uses the fields.
   ASSERT_EQ(device_->notifierCalls.size(), 1u);
   const TestDevice::NotifierCall& call = device_->notifierCalls[0];
   EXPECT_EQ(call.statusOnEntry, -52008);
   EXPECT_EQ(call.type, 0u);
   EXPECT_EQ(call.userValue, 0u);
   EXPECT_EQ(call.port, 0u);
}

TEST_F(KernelCallbacksTest, ReadWriteAndMmapDefaultsAreNotSupported)
{
   start();
   const uint64_t buffer = loader_->userSpace().map(64);
   // Preset to 99, so the 0 found afterwards must have been written by the call.
   uint64_t transferred = 99;
   EXPECT_EQ(loader_->read(session_, buffer, 64, &transferred), -51256);
   EXPECT_EQ(transferred, 0u);
   transferred = 99;
   EXPECT_EQ(loader_->write(session_, buffer, 64, &transferred), -51256);
   EXPECT_EQ(transferred, 0u);
   qvsim::MapId map = 0;
   EXPECT_EQ(loader_->mmap(session_, 4096, nQVOXM_kUserMemMapRead, 0, &map), -51256);
   // A refused mapping yields no map id, so there is nothing to unmap.
   EXPECT_EQ(map, 0u);
}

TEST_F(KernelCallbacksTest, MmapWithoutMemoryForTheMapIsRefused)
{
   start();
   uint32_t mapped = 0;
   // A marker that is not null, to tell "left alone" from "set to null" after the failure.
   void* slot = reinterpret_cast<void*>(0x1);
   // Armed after start(), whose own allocations would otherwise use up the fault.
   qvsim::faults::failNth("malloc", 1);
   // The callback is called directly here and not through the loader, so the test has to make the
   // user space current itself.
   qvsim::UserSpace::Scope scope(&loader_->userSpace());
   // -51352 is the translated form of -52000, the code for a failed allocation.
   EXPECT_EQ(nQVBRAL200_mmapCallback(session(), 0, nullptr, &mapped, &slot), -51352);
   qvsim::faults::clear("malloc");
   EXPECT_EQ(mapped, 0u);
   EXPECT_EQ(slot, reinterpret_cast<void*>(0x1));
}

TEST_F(KernelCallbacksTest, MmapKeepsTheMapUntilMunmap)
{
   uint64_t seenSize = 0;
   uint32_t seenAccess = 0;
   uint16_t seenValue = 0;
   // The handler only records what it sees and leaves the status alone, which is enough for the
   // mapping to be accepted.
   config().mmap = [&](nQVBRAL000::tUserMemoryMap& map, tStatus&)
   {
      seenSize = map.getSize();
      seenAccess = map.getAccess();
      seenValue = map.getValue();
   };
   start();
   qvsim::MapId map = 0;
   ASSERT_EQ(
       loader_->mmap(session_, 8192, nQVOXM_kUserMemMapRead | nQVOXM_kUserMemMapWrite, 7, &map), 0);
   EXPECT_NE(map, 0u);
   EXPECT_EQ(seenSize, 8192u);
   EXPECT_EQ(seenAccess, 0x10u);
   EXPECT_EQ(seenValue, 7u);
   // The map made by the call lives until this point, so the test ends with it given back.
   loader_->munmap(map);
}

TEST_F(KernelCallbacksTest, OpenWithoutAnImplementationKeepsTheInterface)
{
   // Set before the driver is loaded and the device added, so the device has this setting from the
   // start.
   config().implementOpen = false;
   load();
   // Adding the device still succeeds; the missing implementation shows only when a session is
   // opened.
   ASSERT_NE(add(*board_), nullptr);
   qvsim::SessionId session = 0;
   EXPECT_EQ(loader_->open(deviceId_, &session), -51256);
   EXPECT_EQ(session, 0u);
}

TEST_F(KernelCallbacksTest, OpenAndCloseCountSessions)
{
   start();
   EXPECT_EQ(device_->getSessionCount(), 1u);
   // The session leads back to both the interface it was opened on and the device that owns it.
   EXPECT_EQ(session()->getDeviceInterface(), device_->interfaces[0]);
   EXPECT_EQ(session()->getDevice(), device_);
   loader_->close(session_);
   EXPECT_EQ(device_->getSessionCount(), 0u);
}

TEST_F(KernelCallbacksTest, SecondRemoveDoesNothing)
{
   load();
   TestDevice* device = add(*board_);
   ASSERT_NE(device, nullptr);
   // Fetched first, because the registrations are looked up by this handle after the removal too.
   void* handle = loader_->deviceHandle(deviceId_);
   EXPECT_FALSE(qvsim::registeredProperties(handle).empty());
   // Called directly, without the loader taking part, so the device object still exists and can be
   // examined.
   nQVBRAL200_removeDeviceCallback(device);
   EXPECT_EQ(device->getPnPState(), nQVBRAL000::tDeviceCore::kPnPStateNotPresent);
   EXPECT_TRUE(qvsim::registeredProperties(handle).empty());
   EXPECT_TRUE(qvsim::registeredInterfaces(handle).empty());
   // A copy, since the device would append to its own list if the second call did any work.
   const std::vector<std::string> calls = device->calls;
   nQVBRAL200_removeDeviceCallback(device);
   EXPECT_EQ(device->calls, calls);
   // The loader's own removal has to cope with a device that is already gone, and it is what
   // deletes the object.
   loader_->remove(deviceId_);
   EXPECT_TRUE(loader_->deviceDeleted(deviceId_));
}

TEST_F(KernelCallbacksTest, PropertiesReachTheKernelLayerByType)
{
   load();
   TestDevice* device = add(*board_);
   ASSERT_NE(device, nullptr);
   void* handle = loader_->deviceHandle(deviceId_);
   std::vector<std::pair<std::string, std::vector<uint8_t>>> deviceScope;
   std::vector<std::string> pciScope;
   for (const qvsim::RegisteredProperty& p : qvsim::registeredProperties(handle))
   {
      // Properties of both scopes are registered under one handle; they are separated here so that
      // each list can be checked in its own order.
      if (p.scope == nQVOXM_kPropertyScopeDevice)
      {
         deviceScope.emplace_back(p.name, p.value);
      }
      else
      {
         EXPECT_EQ(p.scope, nQVOXM_kPropertyScopePCI);
         pciScope.push_back(p.name);
      }
   }
   EXPECT_EQ(pciScope, (std::vector<std::string>{"pciVendorID", "pciSlotPath"}));
   using Bytes = std::vector<uint8_t>;
   // Numbers are stored with the lowest byte first: 0x12345678 becomes 78 56 34 12, and FE FF FF
   // FF is -2. Text includes its closing zero, so the entry without text is a single zero byte.
   const std::vector<std::pair<std::string, Bytes>> expected = {
       {"i32", Bytes{0xFE, 0xFF, 0xFF, 0xFF}},
       {"u32", Bytes{0x78, 0x56, 0x34, 0x12}},
       {"text", Bytes{'h', 'e', 'l', 'l', 'o', 0}},
       {"noText", Bytes{0}},
       {"u64", Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
       {"buffer", Bytes{7, 8, 9}},
   };
   EXPECT_EQ(deviceScope, expected);
   const auto interfaces = qvsim::registeredInterfaces(handle);
   ASSERT_EQ(interfaces.size(), 1u);
   EXPECT_EQ(interfaces[0].name, "main");
   EXPECT_EQ(interfaces[0].addNotifications, 1u);
   // Interface properties are registered under the handle of the interface, apart from those of
   // the device.
   const auto interfaceProperties = qvsim::registeredProperties(interfaces[0].handle);
   ASSERT_EQ(interfaceProperties.size(), 1u);
   EXPECT_EQ(interfaceProperties[0].scope, nQVOXM_kPropertyScopeInterface);
   EXPECT_EQ(interfaceProperties[0].asU32(), 0u);
}

}  // namespace
}  // namespace fwtest
