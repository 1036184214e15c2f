/*
 * Implements a test device steered by one process-wide configuration, and the fixtures that load a
 * driver around it. A test edits config() before it adds a board; the construction hook at the end
 * then builds the device, which copies the configuration, so later edits do not reach it. The
 * overrides apply the configured outcome or pass on to the base device, and several log their
 * calls for the test to read. DriverTest resets the configuration before and after a test and
 * releases the loader before it checks for leaks.
 */
#include "framework_fixture.h"

#include <qvsim/board_ids.h>
#include <qvsim/driver_entry.h>
#include <qvsim/registry.h>

using nQVBRAL000::tPCIDeviceDescription;

namespace fwtest
{

std::atomic<int> liveTestDevices{0};
// SetUp and TearDown leave this count alone, so a test compares it with a value it took earlier.
std::atomic<int> destroyedTestDevices{0};
// Does not own the device and keeps its value after the device is destroyed, so it may be
// dereferenced only while that device lives.
TestDevice* lastConstructedDevice = nullptr;

DeviceConfig& config()
{
   static DeviceConfig instance;
   return instance;
}

// The base is constructed before description, so it gets only the address of the context field;
// the copy from source and the body fill the field afterwards.
TestDevice::TestDevice(const tPCIDeviceDescription& source, tStatus& status)
    : tDevice(&description.context, status), description(source), config_(config())
{
   // Must come after the copy from source, which brings its own context value.
   description.context = this;
   ++liveTestDevices;
   // A configured failure only goes into status and construction carries on, so the object is
   // complete and the destructor can balance the count above.
   if (config_.constructorCode != 0)
   {
      QV_SET_STATUS(status, config_.constructorCode);
   }
   static const char* const kNames[2] = {"main", "cooling"};
   // Builds at most two interfaces: a count of 5 gives two, a count of 0 leaves both pointers
   // null. The third slot of interfaceList_ stays null in either case.
   for (uint32_t i = 0; i < config_.interfaceCount && i < 2; ++i)
   {
      interfaceProperty[i] = {"interfaceIndex", nQVBRAL000::kPropertyTypeUInt32, nullptr, i, 0};
      interfacePropertyLists_[i][0] = &interfaceProperty[i];
      interfaces[i] = new (status, false) TestInterface(
          this, kNames[i], config_.interfaceProperties ? interfacePropertyLists_[i] : nullptr);
      interfaceList_[i] = interfaces[i];
   }
   // The low 32 bits are -2 when read as signed, while the upper half is zero, so the stored value
   // differs from a sign-extended 64-bit -2.
   deviceProperties[0] = {"i32", nQVBRAL000::kPropertyTypeInt32, nullptr, 0xFFFFFFFEull, 0};
   deviceProperties[1] = {"u32", nQVBRAL000::kPropertyTypeUInt32, nullptr, 0x12345678, 0};
   // Text travels as an address inside the integer value; a string literal outlives the device, so
   // the pointer stays valid.
   deviceProperties[2] = {"text", nQVBRAL000::kPropertyTypeText, nullptr,
                          reinterpret_cast<uint64_t>("hello"), 0};
   // A text property with a null pointer in place of a string.
   deviceProperties[3] = {"noText", nQVBRAL000::kPropertyTypeText, nullptr, 0, 0};
   deviceProperties[4] = {"u64", nQVBRAL000::kPropertyTypeUInt64, nullptr, 0x1122334455667788ull,
                          0};
   // A sized buffer uses both values: the length, 3, then the address. The address points into
   // this object, so it is valid only as long as the device.
   deviceProperties[5] = {"buffer", nQVBRAL000::kPropertyTypeSizedBuffer, nullptr, 3,
                          reinterpret_cast<uint64_t>(sizedBuffer_)};
   // Six entries go into seven slots; the last one stays null.
   for (int i = 0; i < 6; ++i)
   {
      devicePropertyList_[i] = &deviceProperties[i];
   }
}

TestDevice::~TestDevice()
{
   // Deleting null does nothing, so devices with no or one interface need no special case.
   delete interfaces[0];
   delete interfaces[1];
   --liveTestDevices;
   ++destroyedTestDevices;
}

void TestDevice::completeInitialization(const tEventDescriptor&, tStatus& status)
{
   calls.push_back("completeInitialization");
   if (config_.completeInitializationCode != 0)
   {
      QV_SET_STATUS(status, config_.completeInitializationCode);
   }
}

// Until this has run, the list that getProperties returns holds only null entries.
void TestDevice::buildProperties()
{
   pciProperties[0] = {"pciVendorID", nQVBRAL000::kPropertyTypeUInt32, nullptr,
                       description.vendorID, 0};
   pciProperties[1] = {"pciSlotPath", nQVBRAL000::kPropertyTypeText, nullptr,
                       reinterpret_cast<uint64_t>("0000:00:18"), 0};
   pciPropertyList_[0] = &pciProperties[0];
   pciPropertyList_[1] = &pciProperties[1];
}

tSession* TestDevice::open(const tEventDescriptor& eventDescriptor,
                           tDeviceInterface* deviceInterface, tStatus& status)
{
   if (!config_.implementOpen)
   {
      return tDevice::open(eventDescriptor, deviceInterface, status);
   }
   TestSession* session = new (status, false) TestSession(deviceInterface, status);
   // A session whose constructor failed still exists as an object; it is deleted here because the
   // caller gets null and could not free it.
   if (status.isFatal())
   {
      delete session;
      return nullptr;
   }
   return session;
}

void TestDevice::closeAndFreeSession(const tEventDescriptor&, tSession* session)
{
   delete session;
}

uint64_t TestDevice::deviceIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                                     nQVBRAL000::tUserBuffer& in, nQVBRAL000::tUserBuffer& out,
                                     tStatus& status)
{
   // Logged before the handler is chosen, so requests that end in an error are recorded too.
   ioctlSessions.push_back(eventDescriptor.getSession());
   if (config_.ioctl)
   {
      return config_.ioctl(code, in, out, status);
   }
   return tDevice::deviceIOControl(eventDescriptor, code, in, out, status);
}

void TestDevice::mmap(const tEventDescriptor& eventDescriptor, nQVBRAL000::tUserMemoryMap& map,
                      tStatus& status)
{
   if (config_.mmap)
   {
      config_.mmap(map, status);
      return;
   }
   tDevice::mmap(eventDescriptor, map, status);
}

void TestDevice::start(const tEventDescriptor&, tStatus& status)
{
   calls.push_back("start");
   // A configured failure returns before run(), so "start" is in the log although IO was not set
   // running.
   if (config_.startCode != 0)
   {
      QV_SET_STATUS(status, config_.startCode);
      return;
   }
   run();
}

void TestDevice::stop(const tEventDescriptor&)
{
   calls.push_back("stop");
}

bool TestDevice::suspendIOProcessing(const tEventDescriptor& eventDescriptor, tSuspendReason reason,
                                     bool isVetoable)
{
   calls.push_back("suspend");
   // The veto is given whatever isVetoable says and skips the base call; the attempt is already in
   // the log.
   if (config_.vetoSuspend)
   {
      return false;
   }
   return tDevice::suspendIOProcessing(eventDescriptor, reason, isVetoable);
}

void TestDevice::resumeIOProcessing(const tEventDescriptor& eventDescriptor)
{
   calls.push_back("resume");
   tDevice::resumeIOProcessing(eventDescriptor);
}

void TestDevice::suspendPower(const tEventDescriptor&)
{
   calls.push_back("suspendPower");
}

void TestDevice::restorePower(const tEventDescriptor&)
{
   calls.push_back("restorePower");
}

void TestDevice::enterNotPresent(const tEventDescriptor& eventDescriptor)
{
   calls.push_back("enterNotPresent");
   tDevice::enterNotPresent(eventDescriptor);
}

void TestDevice::createIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType,
                                  const nQVBRAL000::tIONotifierParams& params, tStatus& status)
{
   // Only records the request and leaves status as it came; the code seen on entry is kept for the
   // test to compare.
   notifierCalls.push_back({true, notifierType, params.userValue, params.socketPort,
                            status.getCode(), eventDescriptor.getSession()});
}

void TestDevice::destroyIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType)
{
   notifierCalls.push_back({false, notifierType, 0, 0, 0, eventDescriptor.getSession()});
}

void DriverTest::SetUp()
{
   qvtest::KernelHeapTest::SetUp();
   config() = DeviceConfig();
   lastConstructedDevice = nullptr;
   qvsim::clearMisuseReports();
   loader_ = std::make_unique<qvsim::Loader>();
}

void DriverTest::TearDown()
{
   // The loader goes first, since devices it still holds would count as leaks in the checks below.
   loader_.reset();
   EXPECT_EQ(liveTestDevices.load(), 0) << "test devices left";
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
   // The streamed message is evaluated only when the check fails, so front() is not called on an
   // empty list.
   EXPECT_TRUE(qvsim::misuseReports().empty())
       << "kernel-layer misuse: " << qvsim::misuseReports().front();
   qvsim::clearMisuseReports();
   // Drops handlers a test installed; their by-reference captures ended with the test body.
   config() = DeviceConfig();
   qvtest::KernelHeapTest::TearDown();
}

void DriverTest::load(bool withIDTable)
{
   // Works on a copy, so removing the ID table affects this load only.
   qvsim::DriverImage image = qvsim::realDriver();
   if (!withIDTable)
   {
      image.pciIDTable = nullptr;
   }
   // A failed ASSERT leaves just this helper; the calling test continues.
   ASSERT_EQ(loader_->load(image), 0);
}

TestDevice* DriverTest::add(qvsim::PciFunction& board, int32_t* result)
{
   // Cleared so that a failed add does not leave the ID of an earlier device.
   deviceId_ = 0;
   const int32_t added = loader_->addDevice(board, &deviceId_);
   if (result != nullptr)
   {
      *result = added;
   }
   if (added != 0)
   {
      return nullptr;
   }
   return static_cast<TestDevice*>(
       static_cast<nQVBRAL000::tDevice*>(loader_->deviceObject(deviceId_)));
}

LooseDevice::LooseDevice()
{
   tPCIDeviceDescription description = {};
   description.busType = nQVBRAL200_kBusTypePCI;
   tStatus status;
   // The device copies the description, so the local one may end with this constructor. config()
   // applies here as it does to a loaded device.
   device = new (status, true) TestDevice(description, status);
   EXPECT_TRUE(status.isSuccess());
}

LooseDevice::~LooseDevice()
{
   delete device;
}

}  // namespace fwtest

// The board device of this program: the test device.
nQVBRAL000::tDevice* nQVBRAL200_constructBoardDevice(const tPCIDeviceDescription& description,
                                                     nQVBRALS100::tStatus& status)
{
   if (fwtest::config().failAllocation)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return nullptr;
   }
   // The device is returned even when its constructor put an error in status, so the caller has to
   // look at status as well as the pointer.
   fwtest::TestDevice* device = new (status, true) fwtest::TestDevice(description, status);
   fwtest::lastConstructedDevice = device;
   return device;
}
