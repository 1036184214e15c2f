// The loader's state, shared by its files: loader.cpp (load, devices, sessions) and
// loader_calls.cpp (the per-file calls of a session: ioctl, read, write, mmap).
#pragma once

#include <qvsim/double_fetch.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common_internal.h"
#include "pci_internal.h"
#include "user_memory_map.h"

namespace qvsim
{

using detail::reportMisuse;

// One row of a driver's PCI ID table.
struct IdEntry
{
   uint16_t vendor, device, subsystemVendor, subsystem;
};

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

   // Runs call(session) in the session's user space as the callback named (code: an ioctl's),
   // holding a reference on its device; false for an unknown session.
   template <typename Call>
   bool inSession(SessionId id, const char* callbackName, uint32_t code, Call&& call)
   {
      Session session;
      if (!enter(id, &session))
      {
         return false;
      }
      {
         UserSpace::Scope scope(session.space);
         CallbackScope callbackScope(callbackName, code);
         call(session);
      }
      release(session.device);
      return true;
   }

   // A read or write through the given callback.
   int32_t transfer(nQVOXM_tTransferCallback callback, const char* callbackName, SessionId id,
                    uint64_t userAddress, uint64_t size, uint64_t* transferred)
   {
      if (callback == nullptr)
      {
         return kStatusNotSupported;
      }
      uint64_t count = 0;
      int32_t result = 0;
      if (!inSession(id, callbackName, 0, [&](const Session& session)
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
      CallbackScope callbackScope("close");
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


}  // namespace qvsim
