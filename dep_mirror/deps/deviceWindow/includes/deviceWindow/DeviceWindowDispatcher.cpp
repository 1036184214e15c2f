// Device-window dispatcher: the per-call entry points.

#include <deviceWindow/DeviceWindowDispatcher.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvhtl/Vector.h>
#include <qvoxm/heap.h>

namespace devicewindow
{

namespace
{

// A zero-filled kernel buffer of the call's size; no storage for size 0 or when the status
// is fatal (-52000 when the allocation fails).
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

void copyIn(uint64_t sourceAddress, void* destination, uint64_t sizeInBytes,
            nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || sizeInBytes == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer source(sourceAddress, sizeInBytes);
   source.read(0, destination, sizeInBytes, status);
}

void copyOut(const void* source, uint64_t destinationAddress, uint64_t sizeInBytes,
             nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || sizeInBytes == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer destination(destinationAddress, sizeInBytes);
   destination.write(0, source, sizeInBytes, status);
}

}  // namespace

DeviceWindow* DeviceWindowDispatcher::lookUp(const nQVBRAL000::tEventDescriptor& call,
                                             uint64_t nameAddress, uint64_t nameLength,
                                             nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return nullptr;
   }
   DeviceWindow* window = nullptr;
   getRegistration(call, nameAddress, nameLength, &window, status, nullptr);
   if (status.isFatal())
   {
      return nullptr;
   }
   return window;
}

void DeviceWindowDispatcher::get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                 uint64_t destinationAddress, nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   KernelBuffer buffer(sizeInBytes, status);
   window->get(offsetInBytes, sizeInBytes, buffer.get(), status);
   copyOut(buffer.get(), destinationAddress, sizeInBytes, status);
}

void DeviceWindowDispatcher::set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, uint64_t sourceAddress,
                                 uint64_t offsetInBytes, uint64_t sizeInBytes,
                                 nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   KernelBuffer buffer(sizeInBytes, status);
   copyIn(sourceAddress, buffer.get(), sizeInBytes, status);
   window->set(buffer.get(), offsetInBytes, sizeInBytes, status);
}

void DeviceWindowDispatcher::flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, uint64_t offsetInBytes,
                                   uint64_t sizeInBytes, bool force, nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   window->flush(offsetInBytes, sizeInBytes, force, status);
}

void DeviceWindowDispatcher::read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                  uint64_t destinationAddress, nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   KernelBuffer buffer(sizeInBytes, status);
   window->read(offsetInBytes, sizeInBytes, buffer.get(), status);
   copyOut(buffer.get(), destinationAddress, sizeInBytes, status);
}

void DeviceWindowDispatcher::write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, uint64_t sourceAddress,
                                   uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                                   nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   KernelBuffer buffer(sizeInBytes, status);
   copyIn(sourceAddress, buffer.get(), sizeInBytes, status);
   window->write(buffer.get(), offsetInBytes, sizeInBytes, force, status);
}

void DeviceWindowDispatcher::refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                     uint64_t nameLength, uint64_t offsetInBytes,
                                     uint64_t sizeInBytes, nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return;
   }
   window->refresh(offsetInBytes, sizeInBytes, status);
}

uint64_t DeviceWindowDispatcher::getSizeInBytes(const nQVBRAL000::tEventDescriptor& call,
                                                uint64_t nameAddress, uint64_t nameLength,
                                                nQVBRALS100::tStatus& status)
{
   DeviceWindow* const window = lookUp(call, nameAddress, nameLength, status);
   if (window == nullptr)
   {
      return 0;
   }
   return window->getSizeInBytes();
}

uint64_t DeviceWindowDispatcher::getNumberOfRegistrations(const nQVBRAL000::tEventDescriptor& call,
                                                          nQVBRALS100::tStatus& status)
{
   (void)call;
   if (status.isFatal())
   {
      return 0;
   }
   return getNumberOfRegistrations();
}

void DeviceWindowDispatcher::getRegistrationNames(const nQVBRAL000::tEventDescriptor& call,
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
   copyOut(names.begin(), bufferAddress, size, status);
}

}  // namespace devicewindow
