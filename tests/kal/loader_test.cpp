// The loader with a small driver of the test's own: lifecycle, registries, ID table,
// serialisation of the device callbacks, user memory maps; and the socket capture.
#include <qvoxm/dma.h>
#include <qvoxm/driver.h>
#include <qvoxm/heap.h>
#include <qvoxm/socket.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "board_pci.h"
#include "kal_fixture.h"

namespace
{

// ---- the test driver ----

struct TinyDevice
{
   // The value the layer left in the slot before tinyAdd replaced it with the device pointer. The
   // interface and the property are registered under it, and loader.deviceHandle returns it for
   // lookups.
   void* cookie;
   nQVOXM_tInterfaceHandle interface;
   nQVOXM_tPropertyHandle property;
   uint32_t vendor;
};

// One per open file. tinyOpen puts it in the context in place of the device pointer, and tinyClose
// frees it.
struct TinySession
{
   TinyDevice* device;
};

// State shared by the callbacks and the tests through gTiny. It outlives each test, so
// LoaderTest::SetUp has to clear what an earlier test left.
struct TinyDriver
{
   // Set by tinyEntry and needed by tinyAdd to register its interface; not owned here.
   nQVOXM_tDriver* record = nullptr;
   // Device callbacks running now, and the highest number seen at once. Atomic because the loader
   // may be called from several threads.
   std::atomic<int> inDeviceCallback{0};
   std::atomic<int> maxInDeviceCallback{0};
   std::mutex mutex;
   std::vector<std::string> events;

   void event(const std::string& what)
   {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(what);
   }
   // Hands over the events and empties the list under one lock, so each call returns just what
   // happened since the previous one.
   std::vector<std::string> takeEvents()
   {
      std::lock_guard<std::mutex> lock(mutex);
      return std::exchange(events, {});
   }
} gTiny;

// Marks a device-level callback; they must never overlap.
struct DeviceCallback
{
   DeviceCallback()
   {
      // The count includes this callback: 1 when it runs alone, 2 when another has not finished.
      int now = ++gTiny.inDeviceCallback;
      int seen = gTiny.maxInDeviceCallback;
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
      // this thread has stored its count or another has stored one at least as high.
      while (now > seen && !gTiny.maxInDeviceCallback.compare_exchange_weak(seen, now))
      {
      }
      // Stays inside the callback long enough for an overlapping one to be counted; without the
      // pause, threads could miss each other by chance.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   ~DeviceCallback() { --gTiny.inDeviceCallback; }
};

// The slot works both ways: it brings in the cookie and takes back the device, which later arrives
// as the object of tinyRemove and tinyDelete and as the context of tinyOpen.
int32_t tinyAdd(nQVOXM_tPCIDevice* pci, const void*, void** slot)
{
   DeviceCallback mark;
   auto* device = static_cast<TinyDevice*>(nQVOXM100_malloc(sizeof(TinyDevice)));
   // Must be read before the slot is overwritten below, as the registrations and tinyRemove depend
   // on it.
   device->cookie = *slot;
   device->vendor = pci->vendorID;
   device->interface =
       nQVOXM240_registerDeviceInterface(gTiny.record, device->cookie, "tiny", 0, device);
   // The property refers to the vendor field inside the device block, so tinyRemove unregisters it
   // before tinyDelete frees that block.
   device->property = nQVOXM200_registerProperty(nQVOXM_kPropertyScopePCI, device->cookie,
                                                 "pciVendorID", &device->vendor, 4);
   nQVOXM240_notifyUserspaceAddEvent(device->interface);
   *slot = device;
   gTiny.event("add");
   return 0;
}

// Withdraws the registrations but keeps the memory: sessions still open hold a pointer to the
// device. tinyDelete frees it after the last close.
void tinyRemove(void* object)
{
   DeviceCallback mark;
   auto* device = static_cast<TinyDevice*>(object);
   nQVOXM200_unregisterProperty(device->property);
   nQVOXM200_unregisterDeviceInterface(device->interface);
   gTiny.event("remove");
}

void tinyDelete(void* object)
{
   DeviceCallback mark;
   nQVOXM100_free(object);
   gTiny.event("delete");
}

// On entry the context holds the device from tinyAdd; on return it holds the new session, which
// tinyIoctl and tinyClose then receive.
int32_t tinyOpen(void*, void** context)
{
   auto* session = static_cast<TinySession*>(nQVOXM100_malloc(sizeof(TinySession)));
   session->device = static_cast<TinyDevice*>(*context);
   *context = session;
   return 0;
}

void tinyClose(void* context)
{
   nQVOXM100_free(context);
   gTiny.event("close");
}

// Every ioctl: output u32 = input u32 + 1, result field 4.
int32_t tinyIoctl(void* context, uint32_t code, uint64_t argument)
{
   // The argument is the user address of a 32-byte descriptor: input address at byte 0, output
   // address at byte 8, result field at byte 24.
   uint8_t descriptor[32];
   // The layer's status is passed on unchanged, which is how the lifecycle test gets a bad address
   // for descriptor 0x10.
   int32_t status = nQVOXM100_replicateInboundIOControlBuffer(descriptor, argument, 32);
   if (status != 0)
   {
      return status;
   }
   uint64_t in = 0, out = 0;
   std::memcpy(&in, descriptor, 8);
   std::memcpy(&out, descriptor + 8, 8);
   uint32_t value = 0;
   // The addresses inside the descriptor are user addresses as well, so the value is fetched with
   // the layer's copy and not through a pointer.
   if (nQVOXM100_replicateInboundIOControlBuffer(&value, in, 4) != 0)
   {
      return qvsim::kStatusInvalidArgument;
   }
   ++value;
   uint32_t written = 4;
   nQVOXM100_replicateOutboundIOControlBuffer(out, &value, 4);
   nQVOXM100_replicateOutboundIOControlBuffer(argument + 24, &written, 4);
   return 0;
}

// Gives the client one page that the driver allocated. The page list goes into the slot and stays
// alive until tinyMunmap destroys it.
int32_t tinyMmap(void*, uint16_t, nQVOXM_tUserMemMap map, uint32_t* mapped, void** slot)
{
   nQVOXM_tPageList list = nQVOXM220_tPageList_createFromAllocation(1, 0);
   // The kernel mapping is needed only to fill the page. It is undone at once, since destroying a
   // list that is still mapped counts as misuse.
   auto* kernel = static_cast<uint8_t*>(nQVOXM220_tPageList_mapOnePageToKernel(list, 0));
   // Six letters without the terminating zero; the map test reads back exactly six bytes.
   std::memcpy(kernel, "shared", 6);
   nQVOXM220_tPageList_unmapOnePageFromKernel(list, kernel);
   int32_t status = nQVOXM220_tUserMemMap_mapPageList(map, list, 0, 1);
   *slot = list;
   *mapped = 1;
   return status;
}

void tinyMunmap(void* slot)
{
   nQVOXM220_tPageList_destroy(static_cast<nQVOXM_tPageList>(slot));
}

void tinyUnload(nQVOXM_tDriver* driver)
{
   nQVOXM200_unregisterDriver(driver);
   gTiny.event("unload");
}

// Fills in the callbacks before registering, and keeps the record for tinyAdd. The registration
// status becomes the result of the load.
int32_t tinyEntry(nQVOXM_tDriver* driver)
{
   driver->name = "tiny_driver";
   driver->open = tinyOpen;
   driver->close = tinyClose;
   driver->ioctl = tinyIoctl;
   driver->unload = tinyUnload;
   driver->addDevice = tinyAdd;
   driver->removeDevice = tinyRemove;
   driver->deleteDevice = tinyDelete;
   driver->mmap = tinyMmap;
   driver->munmap = tinyMunmap;
   gTiny.record = driver;
   return nQVOXM200_registerDriver(driver);
}

// Adjacent literals join into one string. The two rows differ only in the fourth column, so 0x7A91
// and 0x7A92 match while 0x7A93 is refused.
const char kTable[] = nQVOXM200_beginPCIIDTable
    "0x1F3C 0x5917 0x1F3C 0x7A91 none none\n"
    "0x1F3C 0x5917 0x1F3C 0x7A92 none none\n" nQVOXM200_endPCIIDTable;

qvsim::PciFunctionConfig board(uint16_t subsystem, uint8_t slot = 3)
{
   qvsim::PciFunctionConfig config = qvtest::boardPciConfig(subsystem);
   config.device = slot;
   return config;
}

class LoaderTest : public KalTest
{
protected:
   void SetUp() override
   {
      KalTest::SetUp();
      // Drops events of the test before, for example those logged when its loader was destroyed
      // after the last check.
      gTiny.takeEvents();
      gTiny.maxInDeviceCallback = 0;
   }
};

TEST_F(LoaderTest, DriverLifecycleFromLoadToUnload)
{
   qvsim::PciFunction function(board(0x7A91));
   {
      // The inner block ends the loader's life before the final check that no driver is
      // registered, while the function, declared first, outlives it.
      qvsim::Loader loader;
      ASSERT_EQ(loader.load({tinyEntry, kTable}), 0);
      ASSERT_EQ(qvsim::registeredDrivers().size(), 1u);
      EXPECT_STREQ(qvsim::registeredDrivers()[0]->name, "tiny_driver");

      qvsim::DeviceId device = 0;
      ASSERT_EQ(loader.addDevice(function, &device), 0);
      void* cookie = loader.deviceHandle(device);
      std::vector<qvsim::RegisteredInterface> interfaces = qvsim::registeredInterfaces(cookie);
      ASSERT_EQ(interfaces.size(), 1u);
      EXPECT_EQ(interfaces[0].name, "tiny");
      EXPECT_EQ(interfaces[0].addNotifications, 1u);
      EXPECT_EQ(qvsim::findProperty(cookie, "pciVendorID")->asU32(), 0x1F3Cu);

      qvsim::SessionId first = 0, second = 0;
      ASSERT_EQ(loader.open(device, &first), 0);
      // The third argument picks an interface by name: "tiny" is the one tinyAdd registered, and
      // an unknown name is refused.
      ASSERT_EQ(loader.open(device, &second, "tiny"), 0);
      qvsim::SessionId none = 0;
      EXPECT_NE(loader.open(device, &none, "nonesuch"), 0);
      const uint32_t input = 41;
      // tinyIoctl turns 41 into 42 and writes 4 to the result field.
      qvsim::IoctlOutcome outcome = loader.call(first, 0x1234, &input, 4, 4);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.result, 4u);
      uint32_t output = 0;
      std::memcpy(&output, outcome.output.data(), 4);
      EXPECT_EQ(output, 42u);
      EXPECT_EQ(loader.ioctl(first, 0x1234, 0x10), qvsim::kStatusBadAddress) << "bad descriptor";

      // Removed while a file is open: delete waits for the last close.
      loader.close(first);
      // One session is still open, so the registries empty at once but the events stop at
      // "remove".
      loader.remove(device);
      EXPECT_TRUE(qvsim::registeredInterfaces(cookie).empty());
      EXPECT_TRUE(qvsim::registeredProperties(cookie).empty());
      EXPECT_FALSE(loader.deviceDeleted(device));
      EXPECT_EQ(gTiny.takeEvents(), (std::vector<std::string>{"add", "close", "remove"}));
      // The last close triggers the delete, with the session's own close coming first.
      loader.close(second);
      EXPECT_TRUE(loader.deviceDeleted(device));
      EXPECT_EQ(gTiny.takeEvents(), (std::vector<std::string>{"close", "delete"}));

      // Unload removes and deletes what is still present.
      ASSERT_EQ(loader.addDevice(function, &device), 0);
      loader.unload();
      // No file is open this time, so remove and delete follow each other, and both come before
      // the driver's unload.
      EXPECT_EQ(gTiny.takeEvents(),
                (std::vector<std::string>{"add", "remove", "delete", "unload"}));
      EXPECT_FALSE(loader.loaded());
   }
   EXPECT_TRUE(qvsim::registeredDrivers().empty());
}

TEST_F(LoaderTest, OnlyFunctionsOfTheIdTableAreOffered)
{
   qvsim::Loader loader;
   // The same row as in kTable but with lower-case hex digits, which the loader refuses.
   const char lowerCase[] =
       nQVOXM200_beginPCIIDTable "0x1f3c 0x5917 0x1F3C 0x7A91 none none\n" nQVOXM200_endPCIIDTable;
   EXPECT_EQ(loader.load({tinyEntry, lowerCase}), qvsim::kStatusInvalidArgument);
   // A valid row without the begin and end markers is refused too.
   EXPECT_EQ(loader.load({tinyEntry, "0x1F3C 0x5917 0x1F3C 0x7A91 none none\n"}),
             qvsim::kStatusInvalidArgument);
   ASSERT_EQ(loader.load({tinyEntry, kTable}), 0);
   qvsim::PciFunction stranger(board(0x7A93));
   EXPECT_EQ(loader.addDevice(stranger), qvsim::kStatusNotSupported);
   EXPECT_TRUE(gTiny.takeEvents().empty());
}

TEST_F(LoaderTest, DeviceCallbacksRunOneAtATime)
{
   qvsim::Loader loader;
   ASSERT_EQ(loader.load({tinyEntry, kTable}), 0);
   std::vector<std::unique_ptr<qvsim::PciFunction>> functions;
   for (uint8_t i = 0; i < 4; ++i)
   {
      // Subsystems alternate between the two table rows, and slots 3 to 6 keep the four functions
      // apart on the bus.
      functions.push_back(std::make_unique<qvsim::PciFunction>(board(0x7A91 + i % 2, 3 + i)));
   }
   std::vector<std::thread> threads;
   for (auto& function : functions)
   {
      // Capturing the element by reference is sound because the vector no longer grows and the
      // threads are joined before it goes.
      threads.emplace_back(
          [&loader, &function]
          {
             qvsim::DeviceId device = 0;
             EXPECT_EQ(loader.addDevice(*function, &device), 0);
             loader.remove(device);
          });
   }
   for (std::thread& thread : threads)
   {
      thread.join();
   }
   EXPECT_EQ(gTiny.maxInDeviceCallback, 1);
   // Four devices with three events each: add, remove and delete. No file is open, so each delete
   // follows without a close.
   EXPECT_EQ(gTiny.takeEvents().size(), 12u);
}

TEST_F(LoaderTest, FailedRegistrationLeavesNothingLoaded)
{
   qvsim::Loader loader;
   // Makes the registration inside tinyEntry fail, after the record has already been filled in.
   qvsim::faults::ScopedFault fault("registerDriver", 1);
   EXPECT_EQ(loader.load({tinyEntry, kTable}), qvsim::kStatusFailure);
   EXPECT_FALSE(loader.loaded());
   qvsim::PciFunction function(board(0x7A91));
   EXPECT_NE(loader.addDevice(function), 0);
}

TEST_F(LoaderTest, UserMemoryMapShowsTheDriversPages)
{
   qvsim::PciFunction function(board(0x7A92));
   qvsim::Loader loader;
   ASSERT_EQ(loader.load({tinyEntry, kTable}), 0);
   qvsim::DeviceId device = 0;
   qvsim::SessionId session = 0;
   ASSERT_EQ(loader.addDevice(function, &device), 0);
   ASSERT_EQ(loader.open(device, &session), 0);
   qvsim::MapId map = 0;
   uint64_t address = 0;
   // Reaches tinyMmap, which fills the page before mapping it; address is where the session's user
   // space sees it.
   ASSERT_EQ(loader.mmap(session, 4096, nQVOXM_kUserMemMapRead | nQVOXM_kUserMemMapWrite, 0, &map,
                         &address),
             0);
   char text[6] = {};
   EXPECT_TRUE(loader.sessionSpace(session)->read(address, text, 6));
   EXPECT_EQ(std::string(text, 6), "shared");
   // Unload unmaps and closes on the client's behalf.
}

TEST_F(LoaderTest, SocketMessagesAreCapturedPerPort)
{
   qvsim::clearSocketMessages();
   nQVOXM_tSocketBuffer buffer = nQVOXM250_createKernelSocketBuffer(48);
   ASSERT_NE(buffer, nullptr);
   uint8_t message[48] = {1, 2, 3};
   {
      // A failed send leaves the buffer with the caller, which is why the same one serves all
      // three sends here.
      qvsim::faults::ScopedFault fault("kernelSocketSend", 1);
      EXPECT_NE(nQVOXM250_kernelSocketSend(buffer, 7, 1, message, 48), 0);
   }
   EXPECT_NE(nQVOXM250_kernelSocketSend(buffer, 7, 1, message, 49), 0) << "larger than the buffer";
   ASSERT_EQ(nQVOXM250_kernelSocketSend(buffer, 7, 2, message, 48), 0);  // the layer owns it now
   // A buffer that was not sent is still the caller's to release; releasing null is accepted.
   nQVOXM250_releaseKernelSocketBuffer(nQVOXM250_createKernelSocketBuffer(48));
   nQVOXM250_releaseKernelSocketBuffer(nullptr);

   std::vector<qvsim::SocketMessage> seen = qvsim::socketMessages(7);
   // Only the third send counts. Its type 2 tells it from the failed ones, which used type 1.
   ASSERT_EQ(seen.size(), 1u);
   EXPECT_EQ(seen[0].type, 2u);
   EXPECT_EQ(seen[0].bytes, std::vector<uint8_t>(message, message + 48));
   EXPECT_TRUE(qvsim::socketMessages(8).empty());
   {
      qvsim::faults::ScopedFault fault("createKernelSocketBuffer", 1);
      EXPECT_EQ(nQVOXM250_createKernelSocketBuffer(48), nullptr);
   }
   qvsim::clearSocketMessages();
}

}  // namespace
