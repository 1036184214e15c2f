// Stand-in kernel layer: the loader that drives a driver's callbacks as the kernel would.
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "common_internal.h"
#include "loader_impl.h"
#include "loader_internal.h"
#include "pci_internal.h"

namespace qvsim
{


namespace
{

constexpr const char kTableBegin[] = "nQVOXM200_beginPCIIDTable\n";
constexpr const char kTableEnd[] = "nQVOXM200_endPCIIDTable\n";

// Accepts exactly "0x" and four digits, with letters in upper case: "0x00A5" gives 10 * 16 + 5 =
// 165, while "0x00a5" and "0xA5" are refused. The value is written only on success.
bool parseHex16(const std::string& text, uint16_t* value)
{
   if (text.size() != 6 || text[0] != '0' || text[1] != 'x')
   {
      return false;
   }
   unsigned result = 0;
   for (size_t i = 2; i < 6; ++i)
   {
      char c = text[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) ||
          std::islower(static_cast<unsigned char>(c)))
      {
         return false;
      }
      result = result * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
   }
   *value = static_cast<uint16_t>(result);
   return true;
}

// The lines of a PCI ID table; false when the text is not one.
bool parseIdTable(const char* table, std::vector<IdEntry>* entries)
{
   std::string text(table);
   // Searching backwards from position 0 can match only at the start, so this is a prefix test.
   if (text.rfind(kTableBegin, 0) != 0)
   {
      return false;
   }
   size_t position = std::strlen(kTableBegin);
   for (;;)
   {
      size_t end = text.find('\n', position);
      if (end == std::string::npos)
      {
         // The text ran out before the end line was seen.
         return false;
      }
      std::string line = text.substr(position, end - position);
      position = end + 1;
      // The line was cut before its newline, which is put back because kTableEnd includes one.
      if (line + "\n" == kTableEnd)
      {
         // Nothing may follow the end line. A begin line followed directly by the end line is a
         // valid table without entries.
         return position == text.size();
      }
      // "0xVVVV 0xDDDD 0xSSSS 0xSSSS none none"
      if (line.size() != 37 || line.substr(27) != " none none" || line[6] != ' ' ||
          line[13] != ' ' || line[20] != ' ')
      {
         return false;
      }
      IdEntry entry{};
      // Four fields of 6 characters start at 0, 7, 14 and 21, each followed by a blank; the tail
      // of 10 characters starts at 27, which makes the 37 checked above.
      if (!parseHex16(line.substr(0, 6), &entry.vendor) ||
          !parseHex16(line.substr(7, 6), &entry.device) ||
          !parseHex16(line.substr(14, 6), &entry.subsystemVendor) ||
          !parseHex16(line.substr(21, 6), &entry.subsystem))
      {
         return false;
      }
      entries->push_back(entry);
   }
}

std::mutex gLoadersMutex;
std::set<Loader::Impl*>& liveLoaders()
{
   // Lives until the process ends. Callers hold gLoadersMutex while they use the set.
   static auto* loaders = new std::set<Loader::Impl*>();
   return *loaders;
}

}  // namespace

namespace detail
{

void driverUnregistered(nQVOXM_tDriver* driver)
{
   Loader::Impl* loader = nullptr;
   {
      std::lock_guard<std::mutex> lock(gLoadersMutex);
      for (Loader::Impl* candidate : liveLoaders())
      {
         // The record is a member of the loader's Impl, so its address alone tells which loader it
         // belongs to.
         if (&candidate->record == driver)
         {
            loader = candidate;
         }
      }
   }
   // Called after gLoadersMutex was given back, so the loader's own work does not run under the
   // lock shared by all loaders.
   if (loader != nullptr)
   {
      loader->driverUnregistered();
   }
}

}  // namespace detail

Loader::Loader() : impl_(std::make_unique<Impl>())
{
   std::lock_guard<std::mutex> lock(gLoadersMutex);
   liveLoaders().insert(impl_.get());
}

Loader::~Loader()
{
   // Comes first, while this loader is still in the live set: an unregistration during the unload
   // must still find it there.
   unload();
   {
      std::lock_guard<std::recursive_mutex> pnp(impl_->pnpMutex);
      for (auto& [id, device] : impl_->devices)
      {
         // Deleted devices are skipped because their function may already have been given back, as
         // a failed add does, and may since belong to another device.
         if (!device->deleted)
         {
            detail::releaseFunction(*device->function);
         }
      }
   }
   std::lock_guard<std::mutex> lock(gLoadersMutex);
   liveLoaders().erase(impl_.get());
}

int32_t Loader::load(const DriverImage& image)
{
   Impl& s = *impl_;
   std::lock_guard<std::recursive_mutex> pnp(s.pnpMutex);
   if (s.loaded)
   {
      return kStatusBusy;
   }
   if (image.entry == nullptr)
   {
      return kStatusInvalidArgument;
   }
   s.ids.clear();
   // No table means that every function is accepted; a table without entries means that none is.
   s.filterIds = image.pciIDTable != nullptr;
   if (s.filterIds && !parseIdTable(image.pciIDTable, &s.ids))
   {
      return kStatusInvalidArgument;
   }
   std::memset(&s.record, 0, sizeof s.record);
   s.record.structSize = sizeof s.record;
   s.record.layerVersion = 0x0100;
   s.record.layerPrivate = &s;
   // Copied before the entry runs, so that the check below can tell which of the layer's own
   // fields the driver changed.
   s.pristine = s.record;

   int32_t result = image.entry(&s.record);

   if (s.record.structSize != s.pristine.structSize ||
       s.record.layerVersion != s.pristine.layerVersion ||
       s.record.layerPrivate != s.pristine.layerPrivate ||
       s.record.reserved20 != s.pristine.reserved20 ||
       std::memcmp(s.record.reserved90, s.pristine.reserved90, sizeof s.record.reserved90) != 0)
   {
      reportMisuse("the driver entry changed fields of the driver record it does not own");
   }
   bool registered = false;
   // The registry is asked, not the entry's result, so that both mismatches can be reported:
   // failed but registered, and succeeded but not registered.
   for (const nQVOXM_tDriver* driver : registeredDrivers())
   {
      registered = registered || driver == &s.record;
   }
   // Only a negative result is a failure; a positive one counts as success and is passed on to the
   // caller.
   if (result < 0)
   {
      if (registered)
      {
         reportMisuse("the driver entry failed (%d) and left its record registered", result);
      }
      return result;
   }
   if (!registered)
   {
      reportMisuse("the driver entry succeeded without registering its record");
      // The caller gets the entry's success value, but the loader stays unloaded, so addDevice
      // refuses with kStatusNotSupported.
      return result;
   }
   s.loaded = true;
   return result;
}

void Loader::unload()
{
   Impl& s = *impl_;
   std::vector<SessionId> open;
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!s.loaded)
      {
         return;
      }
      for (const auto& [id, session] : s.sessions)
      {
         // Only the ids are collected here, so the sessions can be closed after the mutex is
         // released and the walk over the map is over.
         open.push_back(id);
      }
   }
   // Sessions are closed before the unload callback, while the driver can still serve them.
   for (SessionId id : open)
   {
      s.closeSession(id);
   }
   std::lock_guard<std::recursive_mutex> pnp(s.pnpMutex);
   if (s.record.unload != nullptr)
   {
      s.record.unload(&s.record);
   }
   for (const nQVOXM_tDriver* driver : registeredDrivers())
   {
      if (driver == &s.record)
      {
         reportMisuse("unload left the driver registered");
         // Forced, so that the registry does not keep the address of a record that goes away with
         // this loader.
         nQVOXM200_unregisterDriver(&s.record);
      }
   }
   std::lock_guard<std::mutex> lock(s.mutex);
   // Cleared last: loaded() stays true during the driver's unload callback and the unregistration.
   s.loaded = false;
}

bool Loader::loaded() const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->loaded;
}

nQVOXM_tDriver* Loader::driverRecord()
{
   return &impl_->record;
}

UserSpace& Loader::userSpace()
{
   return impl_->defaultSpace;
}

int32_t Loader::addDevice(PciFunction& function, DeviceId* id)
{
   Impl& s = *impl_;
   if (id != nullptr)
   {
      *id = 0;
   }
   std::lock_guard<std::recursive_mutex> pnp(s.pnpMutex);
   // loaded() takes s.mutex itself, and that mutex is not recursive, so this must stay outside the
   // locked blocks below.
   if (!loaded())
   {
      return kStatusNotSupported;
   }
   const PciFunctionConfig& config = function.config();
   bool listed = !s.filterIds;
   for (const IdEntry& entry : s.ids)
   {
      // All four IDs must be equal; no value acts as a wildcard.
      listed = listed || (entry.vendor == config.vendorID && entry.device == config.deviceID &&
                          entry.subsystemVendor == config.subsystemVendorID &&
                          entry.subsystem == config.subsystemID);
   }
   if (!listed)
   {
      return kStatusNotSupported;
   }
   Impl::Device* device = nullptr;
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (const auto& [otherId, other] : s.devices)
      {
         // A function whose earlier device was deleted may be added again; it then gets a new
         // device with a new id.
         if (other->function == &function && !other->deleted)
         {
            return kStatusBusy;
         }
      }
      auto owned = std::make_unique<Impl::Device>();
      device = owned.get();
      // Devices and sessions draw from the same counter, so a number given to a device is not
      // given to a session as well.
      device->id = s.nextId++;
      device->function = &function;
      s.devices[device->id] = std::move(owned);
   }
   // The function is attached and the record filled before the driver sees them; the failure path
   // below undoes the attach.
   detail::attachFunction(function);
   detail::addPciRecordFields(function, &device->record);

   // Goes in as the device handle and should come back as the driver's own object, which is why an
   // unchanged slot is reported after a success.
   void* slot = device;  // the kernel device handle
   int32_t result = s.record.addDevice(&device->record, nullptr, &slot);

   // Stricter than in load: here a positive result is a failure too.
   if (result == 0)
   {
      if (slot == nullptr || slot == device)
      {
         reportMisuse("add-device succeeded without leaving a device in its slot");
      }
      std::lock_guard<std::mutex> lock(s.mutex);
      device->object = slot;
      ++device->references;  // presence, until removal
      if (id != nullptr)
      {
         *id = device->id;
      }
      return 0;
   }
   // After a failure the slot must be null; even the handle that went in counts as left behind.
   if (slot != nullptr)
   {
      reportMisuse("add-device failed (%d) and left %p in its slot", result, slot);
   }
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      // The entry stays in the map with both flags set: removed refuses open and the power steps,
      // deleted hides it from devices() and lets the function be added again.
      device->removed = true;
      device->deleted = true;
   }
   s.checkReleased(device, "failed to add");
   detail::releaseFunction(function);
   return result;
}

void Loader::remove(DeviceId id)
{
   Impl& s = *impl_;
   std::lock_guard<std::recursive_mutex> pnp(s.pnpMutex);
   Impl::Device* device = nullptr;
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      device = s.findDevice(id);
   }
   if (device == nullptr)
   {
      reportMisuse("remove of an unknown device %u", id);
      return;
   }
   s.removeDevice(device);
}

// The power callbacks run like add and remove: one PnP step at a time, on the caller's thread.
// A suspend closes the device's IO gate (calls that arrive then wait at it until the resume)
// and waits inside the driver only for a reset already under way; calls in flight go on.
void Loader::suspend(DeviceId id)
{
   powerStep(id, &nQVOXM_tDriver::suspendDevice, "suspend");
}

void Loader::resume(DeviceId id)
{
   powerStep(id, &nQVOXM_tDriver::resumeDevice, "resume");
}

// Suspend and resume differ only in the member pointer that picks the callback and in the word
// used in the report.
void Loader::powerStep(DeviceId id, nQVOXM_tDeviceCallback nQVOXM_tDriver::*callback,
                       const char* what)
{
   Impl& s = *impl_;
   std::lock_guard<std::recursive_mutex> pnp(s.pnpMutex);
   Impl::Device* device = nullptr;
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      device = s.findDevice(id);
      // A device already removed is treated like an unknown one, so its object is not passed to a
      // power callback.
      if (device != nullptr && (device->removed || device->deleted))
      {
         device = nullptr;
      }
   }
   if (device == nullptr)
   {
      reportMisuse("%s of an unknown or removed device %u", what, id);
      return;
   }
   // The callback is optional; without one the step does nothing. It runs under pnpMutex but not
   // under s.mutex.
   if (s.record.*callback != nullptr)
   {
      (s.record.*callback)(device->object);
   }
}

void* Loader::deviceObject(DeviceId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   Impl::Device* device = impl_->findDevice(id);
   return device != nullptr ? device->object : nullptr;
}

void* Loader::deviceHandle(DeviceId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->findDevice(id);
}

bool Loader::deviceDeleted(DeviceId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   Impl::Device* device = impl_->findDevice(id);
   // An id that was never given out also counts as deleted.
   return device == nullptr || device->deleted;
}

std::vector<DeviceId> Loader::devices() const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   std::vector<DeviceId> result;
   for (const auto& [id, device] : impl_->devices)
   {
      if (!device->deleted)
      {
         result.push_back(id);
      }
   }
   return result;
}

int32_t Loader::open(DeviceId id, SessionId* session, const std::string& interfaceName,
                     UserSpace* space)
{
   Impl& s = *impl_;
   *session = 0;
   Impl::Device* device = nullptr;
   {
      std::lock_guard<std::mutex> lock(s.mutex);
      device = s.findDevice(id);
      if (device == nullptr || device->removed || device->deleted)
      {
         return kStatusInvalidArgument;
      }
      // Holds the device while the lock is released for the driver's callback. Each failure exit
      // below must release it; on success it stays held for the session.
      ++device->references;
   }
   // The device node: the interface of that name, or the one with the lowest index.
   void* object = nullptr;
   bool found = false;
   uint32_t lowest = UINT32_MAX;
   for (const RegisteredInterface& interface : registeredInterfaces(device))
   {
      // With no name given, indexes 3, 1, 2 select 3, then 1, and leave 2 out. With a name, the
      // index plays no part in the choice.
      if (interfaceName.empty() ? interface.index < lowest : interface.name == interfaceName)
      {
         object = interface.object;
         lowest = interface.index;
         found = true;
      }
   }
   if (!found)
   {
      s.release(device);
      return kStatusInvalidArgument;
   }
   if (s.record.open == nullptr)
   {
      s.release(device);
      return kStatusNotSupported;
   }
   UserSpace* client = space != nullptr ? space : &s.defaultSpace;
   // Goes in as the interface's object; what the driver leaves here becomes the session's context.
   void* context = object;
   int32_t result = 0;
   {
      UserSpace::Scope scope(client);
      CallbackScope callbackScope("open");
      result = s.record.open(device, &context);
   }
   // Any value but 0 means that no session exists: the device is released and the caller's id
   // stays 0.
   if (result != 0)
   {
      s.release(device);
      return result;
   }
   std::lock_guard<std::mutex> lock(s.mutex);
   Impl::Session record{s.nextId++, device, context, client};
   s.sessions[record.id] = record;
   *session = record.id;
   return 0;
}

void Loader::close(SessionId session)
{
   impl_->closeSession(session);
}

void* Loader::sessionContext(SessionId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   auto it = impl_->sessions.find(id);
   // Null stands for an unknown session, but also for a driver that left a null context.
   return it != impl_->sessions.end() ? it->second.context : nullptr;
}

UserSpace* Loader::sessionSpace(SessionId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   auto it = impl_->sessions.find(id);
   return it != impl_->sessions.end() ? it->second.space : nullptr;
}

}  // namespace qvsim
