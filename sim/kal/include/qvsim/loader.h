// The loader of the stand-in kernel layer: loads a driver through its entry and drives its
// callbacks as the kernel would (qvoxm/driver.h).
//
//   qvsim::Loader loader;
//   loader.load(qvsim::realDriver());           // qvsim/driver_entry.h; or a test's own image
//   qvsim::PciFunction board(config);
//   qvsim::DeviceId device;
//   loader.addDevice(board, &device);
//   qvsim::SessionId session;
//   loader.open(device, &session);               // first interface of the device
//   auto out = loader.call(session, code, &in, sizeof in, outSize);
//   loader.close(session);
//   loader.remove(device);                       // remove, then delete once no file is open
//   loader.unload();                             // closes files, removes devices, unloads
//
// Results are the callbacks' results, or codes of qvsim/kal.h for what the loader refuses
// itself (unknown ids, a function that the PCI ID table does not list, no driver loaded).
// Entry, add, remove, delete and unload run one at a time; the per-file calls run on the
// caller's thread and may run at the same time from many threads. A per-file callback runs
// with the session's user space as the current user space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qvoxm/driver.h>

namespace qvsim
{

class PciFunction;
class UserSpace;

using DriverEntry = int32_t (*)(nQVOXM_tDriver* driver);

struct DriverImage
{
   DriverEntry entry = nullptr;
   // The object's PCI ID table; null offers every function to the driver.
   const char* pciIDTable = nullptr;
};

// Ids are never 0 and never reused by one loader.
using DeviceId = uint32_t;
using SessionId = uint32_t;
using MapId = uint32_t;

struct IoctlOutcome
{
   int32_t status = 0;   // the ioctl callback's result
   uint32_t result = 0;  // the descriptor's result field afterwards
   std::vector<uint8_t> output;
};

class Loader
{
public:
   Loader();
   ~Loader();  // unload() when loaded
   Loader(const Loader&) = delete;
   Loader& operator=(const Loader&) = delete;

   // Calls the entry with a fresh driver record and returns its result. A malformed PCI ID
   // table is refused with kStatusInvalidArgument before the entry runs. The driver counts as
   // loaded when the result is not negative and the record is registered.
   int32_t load(const DriverImage& image);
   // Closes every open file (unmapping its maps first) and calls the unload callback; the
   // driver's nQVOXM200_unregisterDriver removes and deletes every device still present.
   void unload();
   bool loaded() const;
   nQVOXM_tDriver* driverRecord();
   // The user space of clients that open without naming one.
   UserSpace& userSpace();

   // Offers the function to the add-device callback. The function must outlive the device.
   int32_t addDevice(PciFunction& function, DeviceId* device = nullptr);
   // Remove-device; delete-device follows at once, or when the device's last file closes.
   void remove(DeviceId device);
   // The device's power callbacks: suspend stops its IO (calls wait at the driver's gate until
   // resume); resume lets them in again. An unknown or removed device is a misuse.
   void suspend(DeviceId device);
   void resume(DeviceId device);
   void* deviceObject(DeviceId device) const;  // what the add callback left in its slot
   void* deviceHandle(DeviceId device) const;  // the kernel device handle (cookie)
   bool deviceDeleted(DeviceId device) const;
   std::vector<DeviceId> devices() const;  // added and not yet deleted

   // Opens the device node `interfaceName` of the device (empty: its first interface).
   int32_t open(DeviceId device, SessionId* session, const std::string& interfaceName = {},
                UserSpace* space = nullptr);
   void close(SessionId session);
   void* sessionContext(SessionId session) const;
   UserSpace* sessionSpace(SessionId session) const;

   int32_t ioctl(SessionId session, uint32_t code, uint64_t argument);
   // Places the input block, an output block and the 32-byte descriptor (result field preset
   // to 0xFFFFFFFF) in the session's user space, calls the ioctl and reads everything back.
   // The blocks are the space's reusable staging blocks (fresh ones while another thread
   // stages a call in the same space), so a call maps nothing new.
   IoctlOutcome call(SessionId session, uint32_t code, const void* input, uint32_t inputSize,
                     uint32_t outputSize);
   // The same into the caller's buffers: the output block into output (outputSize bytes),
   // the result field into *result when not null. Returns the ioctl callback's result.
   int32_t call(SessionId session, uint32_t code, const void* input, uint32_t inputSize,
                void* output, uint32_t outputSize, uint32_t* result = nullptr);
   // The two notifier requests (0x4010FF00 with its 16-byte block, 0xFF01 with the type).
   int32_t createNotifier(SessionId session, uint64_t userValue, uint32_t port, uint32_t type);
   int32_t destroyNotifier(SessionId session, uint32_t type);
   int32_t read(SessionId session, uint64_t userAddress, uint64_t size, uint64_t* transferred);
   int32_t write(SessionId session, uint64_t userAddress, uint64_t size, uint64_t* transferred);
   // Reserves `size` bytes of the session's user space and hands a user memory map to the
   // mmap callback. A callback that returns 0 without setting the mapped flag is taken as a
   // failed mapping (kStatusNoMemory).
   int32_t mmap(SessionId session, uint64_t size, uint32_t accessMode, uint16_t value, MapId* map,
                uint64_t* userAddress = nullptr);
   void munmap(MapId map);

   struct Impl;

private:
   void powerStep(DeviceId device, nQVOXM_tDeviceCallback nQVOXM_tDriver::*callback,
                  const char* what);

   std::unique_ptr<Impl> impl_;
};

}  // namespace qvsim
