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
#include "loader_internal.h"
#include "pci_internal.h"
#include "usermem_internal.h"

namespace qvsim
{

using detail::reportMisuse;

namespace
{

struct IdEntry
{
   uint16_t vendor, device, subsystemVendor, subsystem;
};

constexpr const char kTableBegin[] = "nQVOXM200_beginPCIIDTable\n";
constexpr const char kTableEnd[] = "nQVOXM200_endPCIIDTable\n";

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
         return false;
      }
      std::string line = text.substr(position, end - position);
      position = end + 1;
      if (line + "\n" == kTableEnd)
      {
         return position == text.size();
      }
      // "0xVVVV 0xDDDD 0xSSSS 0xSSSS none none"
      if (line.size() != 37 || line.substr(27) != " none none" || line[6] != ' ' ||
          line[13] != ' ' || line[20] != ' ')
      {
         return false;
      }
      IdEntry entry{};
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
   static auto* loaders = new std::set<Loader::Impl*>();
   return *loaders;
}

}  // namespace

struct Loader::Impl
{
   struct Device
   {
      DeviceId id = 0;
      PciFunction* function = nullptr;
      nQVOXM_tPCIDevice record{};
      void* object = nullptr;
      bool removed = false;
      bool deleted = false;
      uint32_t references = 0;  // presence, open files, calls in flight
   };

   struct Session
   {
      SessionId id = 0;
      Device* device = nullptr;
      void* context = nullptr;
      UserSpace* space = nullptr;
   };

   struct Map
   {
      MapId id = 0;
      SessionId session = 0;
      nQVOXM_tUserMemMap map = nullptr;
      void* slot = nullptr;
   };

   std::recursive_mutex pnpMutex;  // entry, add, remove, delete, unload: one at a time
   mutable std::mutex mutex;       // the tables below
   nQVOXM_tDriver record{};
   nQVOXM_tDriver pristine{};  // the layer's fields as the entry received them
   bool loaded = false;
   bool filterIds = false;
   std::vector<IdEntry> ids;
   UserSpace defaultSpace;
   uint32_t nextId = 1;
   std::map<DeviceId, std::unique_ptr<Device>> devices;
   std::map<SessionId, Session> sessions;
   std::map<MapId, Map> maps;

   Device* findDevice(DeviceId id) const
   {
      auto it = devices.find(id);
      return it != devices.end() ? it->second.get() : nullptr;
   }

   // Takes a reference on the session's device; false for an unknown session.
   bool enter(SessionId id, Session* session)
   {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = sessions.find(id);
      if (it == sessions.end())
      {
         return false;
      }
      *session = it->second;
      ++session->device->references;
      return true;
   }

   // Runs call(session) in the session's user space, holding a reference on its device;
   // false for an unknown session.
   template <typename Call>
   bool inSession(SessionId id, Call&& call)
   {
      Session session;
      if (!enter(id, &session))
      {
         return false;
      }
      {
         UserSpace::Scope scope(session.space);
         call(session);
      }
      release(session.device);
      return true;
   }

   // A read or write through the given callback.
   int32_t transfer(nQVOXM_tTransferCallback callback, SessionId id, uint64_t userAddress,
                    uint64_t size, uint64_t* transferred)
   {
      if (callback == nullptr)
      {
         return kStatusNotSupported;
      }
      uint64_t count = 0;
      int32_t result = 0;
      if (!inSession(id, [&](const Session& session)
                     { result = callback(session.context, userAddress, size, nullptr, &count); }))
      {
         return kStatusInvalidArgument;
      }
      if (transferred != nullptr)
      {
         *transferred = count;
      }
      return result;
   }

   // Drops a reference; the last one of a removed device deletes it.
   void release(Device* device)
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         if (--device->references != 0 || !device->removed || device->deleted)
         {
            return;
         }
      }
      std::lock_guard<std::recursive_mutex> pnp(pnpMutex);
      deleteDevice(device);
   }

   // Caller holds pnpMutex.
   void deleteDevice(Device* device)
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         if (device->deleted)
         {
            return;
         }
         device->deleted = true;
      }
      if (record.deleteDevice != nullptr)
      {
         record.deleteDevice(device->object);
      }
      checkReleased(device, "deleted");
      detail::releaseFunction(*device->function);
   }

   // What a device must have given back once it is gone.
   void checkReleased(Device* device, const char* when)
   {
      if (!registeredInterfaces(device).empty())
      {
         reportMisuse("device %u %s with device interfaces still registered", device->id, when);
      }
      if (!registeredProperties(device).empty())
      {
         reportMisuse("device %u %s with properties still registered", device->id, when);
      }
      if (device->function->interruptReserved())
      {
         reportMisuse("device %u %s with its interrupt still reserved", device->id, when);
      }
      auto* function = reinterpret_cast<PciFunction::Impl*>(device->function->handle());
      if (detail::kernelMappingsOf(function) != 0)
      {
         reportMisuse("device %u %s with BARs still mapped into kernel space", device->id, when);
      }
   }

   // Caller holds pnpMutex.
   void removeDevice(Device* device)
   {
      {
         std::lock_guard<std::mutex> lock(mutex);
         if (device->removed || device->deleted)
         {
            return;
         }
         device->removed = true;
      }
      if (record.removeDevice != nullptr)
      {
         record.removeDevice(device->object);
      }
      if (!registeredInterfaces(device).empty() || !registeredProperties(device).empty())
      {
         reportMisuse("device %u removed with interfaces or properties still registered",
                      device->id);
      }
      release(device);  // the presence reference
   }

   // nQVOXM200_unregisterDriver of this loader's record: every device goes.
   void driverUnregistered()
   {
      std::lock_guard<std::recursive_mutex> pnp(pnpMutex);
      std::vector<Device*> present;
      {
         std::lock_guard<std::mutex> lock(mutex);
         for (auto& [id, device] : devices)
         {
            if (!device->deleted)
            {
               present.push_back(device.get());
            }
         }
      }
      for (Device* device : present)
      {
         removeDevice(device);
         if (!device->deleted)
         {
            reportMisuse("device %u still in use when its driver was unregistered", device->id);
         }
      }
   }

   void closeSession(SessionId id)
   {
      Session session;
      std::vector<MapId> sessionMaps;
      {
         std::lock_guard<std::mutex> lock(mutex);
         auto it = sessions.find(id);
         if (it == sessions.end())
         {
            reportMisuse("close of an unknown session %u", id);
            return;
         }
         session = it->second;
         sessions.erase(it);
         for (const auto& [mapId, map] : maps)
         {
            if (map.session == id)
            {
               sessionMaps.push_back(mapId);
            }
         }
      }
      UserSpace::Scope scope(session.space);
      for (MapId map : sessionMaps)
      {
         unmapOne(map);
      }
      if (record.close != nullptr)
      {
         record.close(session.context);
      }
      release(session.device);  // the file's reference
   }

   void unmapOne(MapId id)
   {
      Map map;
      {
         std::lock_guard<std::mutex> lock(mutex);
         auto it = maps.find(id);
         if (it == maps.end())
         {
            reportMisuse("munmap of an unknown map %u", id);
            return;
         }
         map = it->second;
         maps.erase(it);
      }
      if (record.munmap != nullptr)
      {
         record.munmap(map.slot);
      }
      detail::destroyUserMemMap(map.map);
   }
};

namespace detail
{

void driverUnregistered(nQVOXM_tDriver* driver)
{
   Loader::Impl* loader = nullptr;
   {
      std::lock_guard<std::mutex> lock(gLoadersMutex);
      for (Loader::Impl* candidate : liveLoaders())
      {
         if (&candidate->record == driver)
         {
            loader = candidate;
         }
      }
   }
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
   unload();
   {
      std::lock_guard<std::recursive_mutex> pnp(impl_->pnpMutex);
      for (auto& [id, device] : impl_->devices)
      {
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
   s.filterIds = image.pciIDTable != nullptr;
   if (s.filterIds && !parseIdTable(image.pciIDTable, &s.ids))
   {
      return kStatusInvalidArgument;
   }
   std::memset(&s.record, 0, sizeof s.record);
   s.record.structSize = sizeof s.record;
   s.record.layerVersion = 0x0100;
   s.record.layerPrivate = &s;
   s.pristine = s.record;

   int32_t result = image.entry(&s.record);

   if (s.record.structSize != s.pristine.structSize ||
       s.record.layerVersion != s.pristine.layerVersion ||
       s.record.layerPrivate != s.pristine.layerPrivate ||
       s.record.reserved20 != s.pristine.reserved20 ||
       std::memcmp(s.record.reserved80, s.pristine.reserved80, sizeof s.record.reserved80) != 0)
   {
      reportMisuse("the driver entry changed fields of the driver record it does not own");
   }
   bool registered = false;
   for (const nQVOXM_tDriver* driver : registeredDrivers())
   {
      registered = registered || driver == &s.record;
   }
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
         open.push_back(id);
      }
   }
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
         nQVOXM200_unregisterDriver(&s.record);
      }
   }
   std::lock_guard<std::mutex> lock(s.mutex);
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
   if (!loaded())
   {
      return kStatusNotSupported;
   }
   const PciFunctionConfig& config = function.config();
   bool listed = !s.filterIds;
   for (const IdEntry& entry : s.ids)
   {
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
         if (other->function == &function && !other->deleted)
         {
            return kStatusBusy;
         }
      }
      auto owned = std::make_unique<Impl::Device>();
      device = owned.get();
      device->id = s.nextId++;
      device->function = &function;
      s.devices[device->id] = std::move(owned);
   }
   detail::attachFunction(function);
   detail::addPciRecordFields(function, &device->record);

   void* slot = device;  // the kernel device handle
   int32_t result = s.record.addDevice(&device->record, nullptr, &slot);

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
   if (slot != nullptr)
   {
      reportMisuse("add-device failed (%d) and left %p in its slot", result, slot);
   }
   {
      std::lock_guard<std::mutex> lock(s.mutex);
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
      ++device->references;
   }
   // The device node: the interface of that name, or the one with the lowest index.
   void* object = nullptr;
   bool found = false;
   uint32_t lowest = UINT32_MAX;
   for (const RegisteredInterface& interface : registeredInterfaces(device))
   {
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
   void* context = object;
   int32_t result = 0;
   {
      UserSpace::Scope scope(client);
      result = s.record.open(device, &context);
   }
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
   return it != impl_->sessions.end() ? it->second.context : nullptr;
}

UserSpace* Loader::sessionSpace(SessionId id) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   auto it = impl_->sessions.find(id);
   return it != impl_->sessions.end() ? it->second.space : nullptr;
}

int32_t Loader::ioctl(SessionId id, uint32_t code, uint64_t argument)
{
   if (impl_->record.ioctl == nullptr)
   {
      return kStatusNotSupported;
   }
   int32_t result = 0;
   if (!impl_->inSession(id, [&](const Impl::Session& session)
                         { result = impl_->record.ioctl(session.context, code, argument); }))
   {
      return kStatusInvalidArgument;
   }
   return result;
}

IoctlOutcome Loader::call(SessionId id, uint32_t code, const void* input, uint32_t inputSize,
                          uint32_t outputSize)
{
   IoctlOutcome outcome;
   UserSpace* space = sessionSpace(id);
   if (space == nullptr)
   {
      outcome.status = kStatusInvalidArgument;
      return outcome;
   }
   uint64_t in = space->map(inputSize);
   space->write(in, input, inputSize);
   uint64_t out = space->map(outputSize);
   uint64_t descriptor = space->map(32);
   space->put<uint64_t>(descriptor + 0, in);
   space->put<uint64_t>(descriptor + 8, out);
   space->put<uint32_t>(descriptor + 16, inputSize);
   space->put<uint32_t>(descriptor + 20, outputSize);
   space->put<uint32_t>(descriptor + 24, 0xFFFFFFFFu);

   outcome.status = ioctl(id, code, descriptor);

   outcome.result = space->get<uint32_t>(descriptor + 24);
   outcome.output.resize(outputSize);
   space->read(out, outcome.output.data(), outputSize);
   space->unmap(descriptor);
   space->unmap(out);
   space->unmap(in);
   return outcome;
}

int32_t Loader::createNotifier(SessionId id, uint64_t userValue, uint32_t port, uint32_t type)
{
   UserSpace* space = sessionSpace(id);
   if (space == nullptr)
   {
      return kStatusInvalidArgument;
   }
   uint8_t block[16];
   std::memcpy(block + 0, &userValue, 8);
   std::memcpy(block + 8, &port, 4);
   std::memcpy(block + 12, &type, 4);
   uint64_t address = space->place(block, sizeof block);
   int32_t result = ioctl(id, 0x4010FF00u, address);
   space->unmap(address);
   return result;
}

int32_t Loader::destroyNotifier(SessionId id, uint32_t type)
{
   return ioctl(id, 0xFF01u, type);
}

int32_t Loader::read(SessionId id, uint64_t userAddress, uint64_t size, uint64_t* transferred)
{
   return impl_->transfer(impl_->record.read, id, userAddress, size, transferred);
}

int32_t Loader::write(SessionId id, uint64_t userAddress, uint64_t size, uint64_t* transferred)
{
   return impl_->transfer(impl_->record.write, id, userAddress, size, transferred);
}

int32_t Loader::mmap(SessionId id, uint64_t size, uint32_t accessMode, uint16_t value, MapId* map,
                     uint64_t* userAddress)
{
   *map = 0;
   Impl::Session session;
   if (impl_->record.mmap == nullptr)
   {
      return kStatusNotSupported;
   }
   if (!impl_->enter(id, &session))
   {
      return kStatusInvalidArgument;
   }
   nQVOXM_tUserMemMap userMap = detail::createUserMemMap(*session.space, size, accessMode);
   uint32_t mapped = 0;
   void* slot = nullptr;
   int32_t result = 0;
   {
      UserSpace::Scope scope(session.space);
      result = impl_->record.mmap(session.context, value, userMap, &mapped, &slot);
   }
   if (result == 0 && mapped != 0)
   {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      Impl::Map record{impl_->nextId++, id, userMap, slot};
      impl_->maps[record.id] = record;
      *map = record.id;
      if (userAddress != nullptr)
      {
         *userAddress = nQVOXM220_tUserMemMap_getVirtualAddress(userMap);
      }
   }
   else
   {
      detail::destroyUserMemMap(userMap);
      if (result == 0)
      {
         result = kStatusNoMemory;
      }
   }
   impl_->release(session.device);
   return result;
}

void Loader::munmap(MapId map)
{
   UserSpace* space = nullptr;
   {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      auto it = impl_->maps.find(map);
      if (it != impl_->maps.end())
      {
         auto session = impl_->sessions.find(it->second.session);
         space = session != impl_->sessions.end() ? session->second.space : nullptr;
      }
   }
   UserSpace::Scope scope(space);
   impl_->unmapOne(map);
}

}  // namespace qvsim
