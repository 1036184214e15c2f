// Stand-in kernel layer: registration of drivers, device interfaces and properties, user
// space notification, and kernel socket buffers whose messages are captured per port.
// Fault points: "registerDriver", "registerDeviceInterface", "registerProperty",
// "createKernelSocketBuffer", "kernelSocketSend".
#include <qvoxm/driver.h>
#include <qvoxm/socket.h>
#include <qvsim/faults.h>
#include <qvsim/registry.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "common_internal.h"
#include "loader_internal.h"

struct nQVOXM_tInterfaceObject
{
   // Callers outside get copies of this record, so what they hold stays readable after the
   // interface is unregistered.
   qvsim::RegisteredInterface info;
};

struct nQVOXM_tPropertyObject
{
   qvsim::RegisteredProperty info;
};

// Good for one message: a successful send deletes it, as does a release without a send. Until then
// its address in Registry::socketBuffers is what marks it as valid.
struct nQVOXM_tSocketBufferObject
{
   uint32_t capacity = 0;
};

namespace
{

using qvsim::detail::counters;
using qvsim::detail::reportMisuse;

// State shared by all functions below, guarded by the one mutex. Handles are raw pointers that
// count as valid only while they are listed here, so each function looks a handle up before it
// dereferences it. The mutex is not recursive: code that holds it must not call another function
// here that locks it.
struct Registry
{
   std::mutex mutex;
   // The drivers belong to their callers; only the pointers are kept, so a driver and its name
   // must stay alive until it is unregistered.
   std::vector<nQVOXM_tDriver*> drivers;
   std::vector<nQVOXM_tInterfaceHandle> interfaces;  // registration order
   std::vector<nQVOXM_tPropertyHandle> properties;   // registration order
   std::set<nQVOXM_tSocketBuffer> socketBuffers;
   std::vector<qvsim::SocketMessage> messages;
   // Signalled after each message is stored; waitForSocketMessages sleeps on it with the registry
   // mutex.
   std::condition_variable messageArrived;
};

Registry& registry()
{
   static auto* instance = new Registry();  // lives until the process ends
   return *instance;
}

// Removes the first match and keeps the order of the rest, which the registration-order lists rely
// on. Only the pointer values are compared, so a stale handle can be passed without being
// dereferenced; false means it was not listed.
template <typename T>
bool eraseValue(std::vector<T>& values, T value)
{
   for (auto it = values.begin(); it != values.end(); ++it)
   {
      if (*it == value)
      {
         values.erase(it);
         return true;
      }
   }
   return false;
}

template <typename T>
bool containsValue(const std::vector<T>& values, T value)
{
   for (const T& v : values)
   {
      if (v == value)
      {
         return true;
      }
   }
   return false;
}

}  // namespace

extern "C" int32_t nQVOXM200_registerDriver(nQVOXM_tDriver* driver)
{
   if (qvsim::faults::shouldFail("registerDriver"))
   {
      return qvsim::kStatusFailure;
   }
   if (driver == nullptr || driver->name == nullptr || driver->addDevice == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   for (const nQVOXM_tDriver* other : registry().drivers)
   {
      // Both the same object and a different object with an equal name count as taken, so a name
      // identifies at most one registered driver.
      if (other == driver || std::strcmp(other->name, driver->name) == 0)
      {
         return qvsim::kStatusBusy;
      }
   }
   registry().drivers.push_back(driver);
   ++counters().registeredDrivers;
   return 0;
}

extern "C" void nQVOXM200_unregisterDriver(nQVOXM_tDriver* driver)
{
   {
      // The inner scope ends the lock before driverUnregistered runs below. Were the mutex still
      // held, any path from there back into this registry would block on its own thread.
      std::lock_guard<std::mutex> lock(registry().mutex);
      if (!eraseValue(registry().drivers, driver))
      {
         reportMisuse("nQVOXM200_unregisterDriver(%p) of a driver that is not registered",
                      (void*)driver);
         return;
      }
      --counters().registeredDrivers;
   }
   qvsim::detail::driverUnregistered(driver);
}

extern "C" nQVOXM_tInterfaceHandle nQVOXM240_registerDeviceInterface(nQVOXM_tDriver* driver,
                                                                     void* deviceHandle,
                                                                     const char* name,
                                                                     uint32_t index,
                                                                     void* interfaceObject)
{
   if (qvsim::faults::shouldFail("registerDeviceInterface"))
   {
      return nullptr;
   }
   if (name == nullptr)
   {
      reportMisuse("nQVOXM240_registerDeviceInterface without a name");
      return nullptr;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   // Membership is tested by address alone, so a driver that is already gone is reported rather
   // than read.
   if (!containsValue(registry().drivers, driver))
   {
      reportMisuse("nQVOXM240_registerDeviceInterface(%s) for a driver that is not registered",
                   name);
      return nullptr;
   }
   for (nQVOXM_tInterfaceHandle other : registry().interfaces)
   {
      // The name needs to be unique only within one device handle: two devices may each have an
      // interface of the same name, while a second one on the same device gets null.
      if (other->info.deviceHandle == deviceHandle && other->info.name == name)
      {
         return nullptr;  // the device node exists already
      }
   }
   auto* handle = new nQVOXM_tInterfaceObject();
   // The record carries its own handle, so a copy from registeredInterfaces can be matched to the
   // live object. The final 0 starts the count of add notifications.
   handle->info = qvsim::RegisteredInterface{handle, deviceHandle, name, index, interfaceObject, 0};
   registry().interfaces.push_back(handle);
   ++counters().interfaces;
   return handle;
}

extern "C" void nQVOXM200_unregisterDeviceInterface(nQVOXM_tInterfaceHandle handle)
{
   if (handle == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   if (!eraseValue(registry().interfaces, handle))
   {
      reportMisuse("nQVOXM200_unregisterDeviceInterface(%p) of no registered interface",
                   (void*)handle);
      return;
   }
   // Properties are expected to go before the interface that owns them. Owners are compared as
   // plain addresses, so a property left behind would keep naming an object that is deleted below.
   // This function does not remove such properties itself.
   for (nQVOXM_tPropertyHandle property : registry().properties)
   {
      if (property->info.owner == handle)
      {
         reportMisuse("interface %s unregistered while its property %s is registered",
                      handle->info.name.c_str(), property->info.name.c_str());
      }
   }
   delete handle;
   --counters().interfaces;
}

extern "C" void nQVOXM240_notifyUserspaceAddEvent(nQVOXM_tInterfaceHandle handle)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   // The lookup has to come before the increment, which writes through the handle.
   if (!containsValue(registry().interfaces, handle))
   {
      reportMisuse("nQVOXM240_notifyUserspaceAddEvent(%p) of no registered interface",
                   (void*)handle);
      return;
   }
   ++handle->info.addNotifications;
}

extern "C" nQVOXM_tPropertyHandle nQVOXM200_registerProperty(uint32_t scope, void* owner,
                                                             const char* name, const void* value,
                                                             uint32_t size)
{
   if (qvsim::faults::shouldFail("registerProperty"))
   {
      return nullptr;
   }
   // Scopes run from 0 to nQVOXM_kPropertyScopeInterface inclusive.
   if (name == nullptr || scope > nQVOXM_kPropertyScopeInterface)
   {
      reportMisuse("nQVOXM200_registerProperty without a name or with scope %u", scope);
      return nullptr;
   }
   auto* handle = new nQVOXM_tPropertyObject();
   handle->info.handle = handle;
   handle->info.scope = scope;
   handle->info.owner = owner;
   handle->info.name = name;
   // The value is copied, so the caller's buffer is not needed after the call. A null value with a
   // nonzero size registers that many zero bytes.
   handle->info.value.assign(size, 0);
   if (value != nullptr && size != 0)
   {
      std::memcpy(handle->info.value.data(), value, size);
   }
   // The object is filled in before the lock is taken; no other thread can reach it until it is
   // listed. Names are not checked for duplicates, unlike those of interfaces.
   std::lock_guard<std::mutex> lock(registry().mutex);
   registry().properties.push_back(handle);
   ++counters().properties;
   return handle;
}

extern "C" void nQVOXM200_unregisterProperty(nQVOXM_tPropertyHandle handle)
{
   if (handle == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   if (!eraseValue(registry().properties, handle))
   {
      reportMisuse("nQVOXM200_unregisterProperty(%p) of no registered property", (void*)handle);
      return;
   }
   delete handle;
   --counters().properties;
}

extern "C" nQVOXM_tSocketBuffer nQVOXM250_createKernelSocketBuffer(uint32_t size)
{
   // A size of 0 gives null just as an injected fault does, so the caller cannot tell the two
   // apart.
   if (qvsim::faults::shouldFail("createKernelSocketBuffer") || size == 0)
   {
      return nullptr;
   }
   auto* buffer = new nQVOXM_tSocketBufferObject();
   buffer->capacity = size;
   std::lock_guard<std::mutex> lock(registry().mutex);
   registry().socketBuffers.insert(buffer);
   ++counters().socketBuffers;
   return buffer;
}

// Success consumes the buffer, so the caller must neither send nor release it again. Every failure
// for a listed buffer leaves it listed and still owned by the caller, who has to release it or
// send again.
extern "C" int32_t nQVOXM250_kernelSocketSend(nQVOXM_tSocketBuffer buffer, uint32_t port,
                                              uint32_t type, const void* message, uint32_t size)
{
   if (qvsim::faults::shouldFail("kernelSocketSend"))
   {
      return qvsim::kStatusFailure;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   if (registry().socketBuffers.count(buffer) == 0)
   {
      reportMisuse("nQVOXM250_kernelSocketSend on an unknown or used socket buffer %p",
                   (void*)buffer);
      return qvsim::kStatusInvalidArgument;
   }
   // For a buffer of 16 bytes, 16 is accepted and 17 refused. A null message is allowed only with
   // size 0, which is captured as an empty message.
   if (size > buffer->capacity || (message == nullptr && size != 0))
   {
      return qvsim::kStatusInvalidArgument;
   }
   const auto* bytes = static_cast<const uint8_t*>(message);
   registry().messages.push_back(
       qvsim::SocketMessage{port, type, std::vector<uint8_t>(bytes, bytes + size)});
   // Wakes all waiters, since they may be waiting for different ports or counts and each must
   // check its own condition.
   registry().messageArrived.notify_all();
   registry().socketBuffers.erase(buffer);
   delete buffer;
   --counters().socketBuffers;
   return 0;
}

extern "C" void nQVOXM250_releaseKernelSocketBuffer(nQVOXM_tSocketBuffer buffer)
{
   if (buffer == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(registry().mutex);
   // The set's erase both tests for and removes the handle, so a buffer already consumed by a send
   // is reported here instead of being deleted twice.
   if (registry().socketBuffers.erase(buffer) == 0)
   {
      reportMisuse("nQVOXM250_releaseKernelSocketBuffer of an unknown or sent buffer %p",
                   (void*)buffer);
      return;
   }
   delete buffer;
   --counters().socketBuffers;
}

namespace qvsim
{

// The list is a snapshot but its elements are the callers' own drivers, so a pointer is usable
// only as long as that driver lives.
std::vector<const nQVOXM_tDriver*> registeredDrivers()
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   return {registry().drivers.begin(), registry().drivers.end()};
}

std::vector<RegisteredInterface> registeredInterfaces(void* deviceHandle)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   std::vector<RegisteredInterface> result;
   for (nQVOXM_tInterfaceHandle handle : registry().interfaces)
   {
      // Null selects the interfaces of all devices.
      if (deviceHandle == nullptr || handle->info.deviceHandle == deviceHandle)
      {
         result.push_back(handle->info);
      }
   }
   return result;
}

std::vector<RegisteredProperty> registeredProperties(void* owner)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   std::vector<RegisteredProperty> result;
   for (nQVOXM_tPropertyHandle handle : registry().properties)
   {
      // Null is no wildcard here, unlike in registeredInterfaces: it matches just the properties
      // registered with a null owner.
      if (handle->info.owner == owner)
      {
         result.push_back(handle->info);
      }
   }
   return result;
}

// Takes no lock itself, because registeredProperties does and a second lock on the same thread
// would deadlock. If an owner has several properties of one name, the earliest registered is
// returned.
std::optional<RegisteredProperty> findProperty(void* owner, const std::string& name)
{
   for (RegisteredProperty& property : registeredProperties(owner))
   {
      if (property.name == name)
      {
         return property;
      }
   }
   return std::nullopt;
}

uint32_t RegisteredProperty::asU32() const
{
   uint32_t result = 0;
   // A value shorter than four bytes reads as 0, which looks the same as a stored zero. Of a
   // longer one the first four bytes are taken, in host byte order; asU64 does the same with
   // eight.
   if (value.size() >= sizeof result)
   {
      std::memcpy(&result, value.data(), sizeof result);
   }
   return result;
}

uint64_t RegisteredProperty::asU64() const
{
   uint64_t result = 0;
   if (value.size() >= sizeof result)
   {
      std::memcpy(&result, value.data(), sizeof result);
   }
   return result;
}

std::string RegisteredProperty::asText() const
{
   std::string text(value.begin(), value.end());
   // Cuts at the first NUL: the five bytes "abc\0\0" give "abc". Without a NUL, find returns npos
   // and the whole value is kept.
   return text.substr(0, text.find('\0'));
}

std::vector<SocketMessage> socketMessages(uint32_t port)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   std::vector<SocketMessage> result;
   for (const SocketMessage& message : registry().messages)
   {
      if (message.port == port)
      {
         result.push_back(message);
      }
   }
   return result;
}

// The count covers all messages captured for the port since the last clear, not just new ones:
// with two already there, a count of 2 returns at once and waiting for one more takes 3. The
// condition is tested before sleeping, so a message sent before the call is not missed, and once
// more at the timeout, whose outcome is the result.
bool waitForSocketMessages(uint32_t port, size_t count, int timeoutMs)
{
   std::unique_lock<std::mutex> lock(registry().mutex);
   return registry().messageArrived.wait_for(
       lock, std::chrono::milliseconds(timeoutMs),
       [&]
       {
          size_t seen = 0;
          for (const SocketMessage& message : registry().messages)
          {
             seen += message.port == port ? 1 : 0;
          }
          return seen >= count;
       });
}

void clearSocketMessages()
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   // Drops the messages of every port, so counts passed to waitForSocketMessages start again from
   // zero.
   registry().messages.clear();
}

}  // namespace qvsim
