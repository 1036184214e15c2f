// Storage-map dispatcher: the per-call entry points.

#include <storageMapGenerator/StorageMapDispatcher.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Vector.h>
#include <qvoxm/heap.h>

namespace storagemap
{

namespace
{

// Holds a registration's mutex for one scope.
class RegistrationLock
{
public:
   explicit RegistrationLock(nQVBRAL000::tMutex* mutex) : _mutex(mutex) { _mutex->acquire(); }
   ~RegistrationLock() { _mutex->release(); }

private:
   RegistrationLock(const RegistrationLock&) = delete;
   RegistrationLock& operator=(const RegistrationLock&) = delete;

   nQVBRAL000::tMutex* _mutex;
};

// A zero-filled kernel buffer; no storage for size 0 or when the status is fatal (-52000
// when the allocation fails).
class KernelBuffer
{
public:
   KernelBuffer(uint64_t sizeInBytes, nQVBRALS100::tStatus& status) : _data(nullptr)
   {
      if (status.isFatal() || sizeInBytes == 0)
      {
         return;
      }
      if (sizeInBytes > SIZE_MAX)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         return;
      }
      _data = nQVBRAL200_allocateMemory(static_cast<size_t>(sizeInBytes), status);
      if (_data != nullptr)
      {
         nQVOXM240_memSet(_data, 0, static_cast<size_t>(sizeInBytes));
      }
   }
   ~KernelBuffer()
   {
      if (_data != nullptr)
      {
         nQVOXM100_free(_data);
      }
   }
   void* get() const { return _data; }

private:
   KernelBuffer(const KernelBuffer&) = delete;
   KernelBuffer& operator=(const KernelBuffer&) = delete;

   void* _data;
};

}  // namespace

StorageMapInterface* StorageMapDispatcher::lookUp(const nQVBRAL000::tEventDescriptor& call,
                                                  uint64_t nameAddress, uint64_t nameLength,
                                                  nQVBRAL000::tMutex*& mutex,
                                                  nQVBRALS100::tStatus& status)
{
   mutex = nullptr;
   if (status.isFatal())
   {
      return nullptr;
   }
   StorageMapInterface* map = nullptr;
   getRegistration(call, nameAddress, nameLength, &map, status, &mutex);
   if (status.isFatal() || map == nullptr || mutex == nullptr)
   {
      return nullptr;
   }
   return map;
}

void StorageMapDispatcher::flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, bool force, nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return;
   }
   RegistrationLock lock(mutex);
   map->flush(force, status);
}

void StorageMapDispatcher::refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return;
   }
   RegistrationLock lock(mutex);
   map->refresh(status);
}

uint64_t StorageMapDispatcher::getElementCount(const nQVBRAL000::tEventDescriptor& call,
                                               uint64_t nameAddress, uint64_t nameLength,
                                               uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return kLookupFailedValue;
   }
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return kLookupFailedValue;
   }
   RegistrationLock lock(mutex);
   return map->getElementCount(fieldId, status);
}

uint64_t StorageMapDispatcher::getElementSize(const nQVBRAL000::tEventDescriptor& call,
                                              uint64_t nameAddress, uint64_t nameLength,
                                              uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return kLookupFailedValue;
   }
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return kLookupFailedValue;
   }
   RegistrationLock lock(mutex);
   return map->getElementSize(fieldId, status);
}

void StorageMapDispatcher::transferRaw(const nQVBRAL000::tEventDescriptor& call,
                                       uint64_t nameAddress, uint64_t nameLength, uint32_t fieldId,
                                       uint64_t firstIndex, uint64_t count, uint64_t dataAddress,
                                       uint64_t elementSize, bool toMap,
                                       nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   if (elementSize == 0 || count > UINT64_MAX / elementSize)
   {
      QV_SET_STATUS(status, kStatusElementRange);
      return;
   }
   const uint64_t sizeInBytes = count * elementSize;
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return;
   }
   KernelBuffer buffer(sizeInBytes, status);
   if (toMap)
   {
      if (status.isNotFatal() && sizeInBytes != 0)
      {
         const nQVBRAL000::tUserBuffer source(dataAddress, sizeInBytes);
         source.read(0, buffer.get(), sizeInBytes, status);
      }
      RegistrationLock lock(mutex);
      map->setRaw(fieldId, firstIndex, count, buffer.get(), elementSize, status);
   }
   else
   {
      {
         RegistrationLock lock(mutex);
         map->getRaw(fieldId, firstIndex, count, buffer.get(), elementSize, status);
      }
      if (status.isNotFatal() && sizeInBytes != 0)
      {
         const nQVBRAL000::tUserBuffer destination(dataAddress, sizeInBytes);
         destination.write(0, buffer.get(), sizeInBytes, status);
      }
   }
}

void StorageMapDispatcher::setRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t fieldId, uint64_t firstIndex,
                                  uint64_t count, uint64_t dataAddress, uint64_t elementSize,
                                  nQVBRALS100::tStatus& status)
{
   transferRaw(call, nameAddress, nameLength, fieldId, firstIndex, count, dataAddress, elementSize,
               true, status);
}

void StorageMapDispatcher::getRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t fieldId, uint64_t firstIndex,
                                  uint64_t count, uint64_t dataAddress, uint64_t elementSize,
                                  nQVBRALS100::tStatus& status)
{
   transferRaw(call, nameAddress, nameLength, fieldId, firstIndex, count, dataAddress, elementSize,
               false, status);
}

bool StorageMapDispatcher::isChecksumValid(const nQVBRAL000::tEventDescriptor& call,
                                           uint64_t nameAddress, uint64_t nameLength,
                                           nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutex* mutex = nullptr;
   StorageMapInterface* const map = lookUp(call, nameAddress, nameLength, mutex, status);
   if (map == nullptr)
   {
      return false;
   }
   RegistrationLock lock(mutex);
   return map->isChecksumValid(status);
}

uint64_t StorageMapDispatcher::getNumberOfRegistrations(const nQVBRAL000::tEventDescriptor& call,
                                                        nQVBRALS100::tStatus& status)
{
   (void)call;
   if (status.isFatal())
   {
      return 0;
   }
   return getNumberOfRegistrations();
}

void StorageMapDispatcher::getRegistrationNames(const nQVBRAL000::tEventDescriptor& call,
                                                uint64_t bufferAddress,
                                                nQVBRALS100::tStatus& status)
{
   (void)call;
   if (status.isFatal())
   {
      return;
   }
   const uint64_t size = getNumberOfRegistrations() * qvregitools::kNameSlotSize;
   // Zero-filled; without registrations it has no storage, which the export refuses.
   qvhtl::Vector<char> names(size, status);
   getRegistrationNames(names.begin(), status);
   if (status.isNotFatal())
   {
      const nQVBRAL000::tUserBuffer destination(bufferAddress, size);
      destination.write(0, names.begin(), size, status);
   }
}

}  // namespace storagemap
