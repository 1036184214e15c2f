// The kernel-layer callbacks: each turns one call of the kernel layer into a call of a
// device operation, with an event descriptor naming the caller's session and a fresh status
// that is translated into the kernel layer's code space at the end.

#include <qvbral/protons/driver/callbacks.h>

#include <stddef.h>

#include <qvbral/protons/driver/tDevice.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/protons/io_notification/tIONotifier.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/protons/memory/tUserMemoryMap.h>
#include <qvoxm/heap.h>
#include <qvoxm/usermem.h>
#include <qvsdbg/qvsdbg.h>

using nQVBRAL000::tDevice;
using nQVBRAL000::tDeviceCore;
using nQVBRAL000::tDeviceInterface;
using nQVBRAL000::tEventDescriptor;
using nQVBRAL000::tSession;

namespace
{

// Connects kernel-layer entry points to the device and its sessions. The context pointer carries
// the state: it names a device interface when open is called, open replaces it with the new
// session, and the read, write, ioctl, mmap and close callbacks cast it back to that session. A
// user mapping travels the same way, created in mmap and deleted in munmap. The power and removal
// callbacks receive the device itself instead and use an empty event descriptor where one is
// needed.
int32_t toKernelLayer(const nQVBRALS100::tStatus& status)
{
   return nQVBRAL200_translateStatusToOXM(status.getCode());
}

// Shared body of the read and write callbacks. The user buffer object lives on this stack frame,
// so the device must be done with it when its call returns.
int32_t transfer(void* context, uint64_t userAddress, uint64_t size, uint64_t* bytesTransferred,
                 bool isRead)
{
   tSession* session = static_cast<tSession*>(context);
   const tEventDescriptor eventDescriptor(session);
   nQVBRALS100::tStatus status;
   nQVBRAL000::tUserBuffer buffer(userAddress, size);
   tDeviceCore* device = session->getDevice();
   const uint64_t count = isRead ? device->read(eventDescriptor, buffer, status)
                                 : device->write(eventDescriptor, buffer, status);
   // Stored even when the status holds an error.
   if (bytesTransferred != NULL)
   {
      *bytesTransferred = count;
   }
   return toKernelLayer(status);
}

}  // namespace

int32_t nQVBRAL200_openCallback(void*, void** context)
{
   QVSDBG_ASSERT_TEXT(context != NULL && *context != NULL, "ASSERT(contextPtr && *contextPtr)");
   tDeviceInterface* deviceInterface = static_cast<tDeviceInterface*>(*context);
   nQVBRALS100::tStatus status;
   // No session exists yet, so the event descriptor is empty. If opening fails, the context keeps
   // pointing at the interface and must not be used as a session.
   tSession* session =
       deviceInterface->getDevice()->openSession(tEventDescriptor(), deviceInterface, status);
   if (status.isNotFatal())
   {
      *context = session;
   }
   return toKernelLayer(status);
}

void nQVBRAL200_closeCallback(void* context)
{
   tSession* session = static_cast<tSession*>(context);
   const tEventDescriptor eventDescriptor(session);
   // Fetched before closing, so that nothing has to be read from the session once closeSession has
   // it.
   tDeviceCore* device = session->getDevice();
   // Outstanding I/O is aborted while the session still exists; closing first would leave requests
   // that refer to a session already given up.
   device->abortSessionIO(eventDescriptor);
   device->closeSession(eventDescriptor, session);
}

// The unnamed int64_t pointer is neither read nor updated, here or in the write callback.
int32_t nQVBRAL200_readCallback(void* context, uint64_t userAddress, uint64_t size, int64_t*,
                                uint64_t* bytesTransferred)
{
   return transfer(context, userAddress, size, bytesTransferred, true);
}

int32_t nQVBRAL200_writeCallback(void* context, uint64_t userAddress, uint64_t size, int64_t*,
                                 uint64_t* bytesTransferred)
{
   return transfer(context, userAddress, size, bytesTransferred, false);
}

int32_t nQVBRAL200_ioctlCallback(void* context, uint32_t code, uint64_t argument)
{
   QVSDBG_ASSERT(context != NULL);
   tSession* session = static_cast<tSession*>(context);
   const tEventDescriptor eventDescriptor(session);

   // The notifier calls go to the device; every other call to the session's interface.
   if (code == nQVBRAL000::kIoctlDestroyIONotifier)
   {
      // For this code the argument is the notifier value itself, not the address of a block. The
      // device call takes no status, so the result is always 0.
      session->getDevice()->destroyIONotifier(eventDescriptor, static_cast<uint32_t>(argument));
      return 0;
   }

   nQVBRALS100::tStatus status;
   if (code == nQVBRAL000::kIoctlCreateIONotifier)
   {
      // Zero-filled: after a failed copy the block holds zeros, not stack contents.
      nQVBRAL000::tIONotifierCreateBlock block;
      nQVOXM240_memSet(&block, 0, sizeof(block));
      const int32_t copied =
          nQVOXM100_replicateInboundIOControlBuffer(&block, argument, sizeof(block));
      // Any nonzero result is recorded in the status here, whereas the descriptor copy further
      // down treats only negative values as failure.
      if (copied != 0)
      {
         QV_SET_OXM_STATUS(status, copied);
      }
      nQVBRAL000::tIONotifierParams params;
      params.userValue = block.userValue;
      params.socketPort = block.socketPort;
      // Called even after a failed copy; the fatal status stops it.
      session->getDevice()->createIONotifier(eventDescriptor, block.notifierType, params,
                                             status);
      return toKernelLayer(status);
   }

   nQVBRAL000::tIoctlCallDescriptor descriptor;
   const int32_t copied =
       nQVOXM100_replicateInboundIOControlBuffer(&descriptor, argument, sizeof(descriptor));
   if (copied < 0)
   {
      // Returned untranslated, since the code comes from the kernel layer already.
      return copied;
   }
   // Overwrites whatever the caller had in the field, so only this call's count can be copied
   // back.
   descriptor.result = 0;
   const uint64_t written = session->getDeviceInterface()->decodeIOControl(
       eventDescriptor, code, descriptor.inputAddress, descriptor.inputSize,
       descriptor.outputAddress, descriptor.outputSize, status);
   descriptor.result = static_cast<uint32_t>(written);
   // Depends on the count and not on the status, so output written before an error is still
   // reported. With a count of 0 the caller's field is left as it was.
   if (written != 0)
   {
      // Writes back just the result field at its offset within the caller's block; the addresses
      // and sizes there stay untouched.
      const int32_t resultCopied = nQVOXM100_replicateOutboundIOControlBuffer(
          argument + offsetof(nQVBRAL000::tIoctlCallDescriptor, result), &descriptor.result,
          sizeof(descriptor.result));
      if (resultCopied < 0)
      {
         // The caller cannot learn what was written: the call fails with the copy's code, as
         // a descriptor that cannot be read does.
         return resultCopied;
      }
   }
   return toKernelLayer(status);
}

int32_t nQVBRAL200_mmapCallback(void* context, uint16_t value, nQVOXM_tUserMemMap map,
                                uint32_t* mapped, void** mapSlot)
{
   tSession* session = static_cast<tSession*>(context);
   nQVBRALS100::tStatus status;
   nQVBRAL000::tUserMemoryMap* userMap =
       new (status, false) nQVBRAL000::tUserMemoryMap(session, map, value);
   if (userMap == NULL)
   {
      // No memory for the map: refused with kStatusMemoryFull, flag and slot untouched.
      return toKernelLayer(status);
   }
   const tEventDescriptor eventDescriptor(session);
   // The device decides whether the mapping stands. On success the object passes to the kernel
   // layer through mapSlot and lives until munmap; on failure it is deleted below and the slot is
   // not written.
   session->getDevice()->mmap(eventDescriptor, *userMap, status);
   if (status.isNotFatal())
   {
      *mapSlot = userMap;
      *mapped = 1;
   }
   else
   {
      delete userMap;
   }
   return toKernelLayer(status);
}

void nQVBRAL200_munmapCallback(void* map)
{
   nQVBRAL000::tUserMemoryMap* userMap = static_cast<nQVBRAL000::tUserMemoryMap*>(map);
   // This callback gets no context, so the session comes from the map. It must be read before the
   // delete, and the session must still be open at this point.
   tSession* session = userMap->getFileContext();
   const tEventDescriptor eventDescriptor(session);
   session->getDevice()->munmap(eventDescriptor, *userMap);
   delete userMap;
}

void nQVBRAL200_removeDeviceCallback(void* device)
{
   QVSDBG_ASSERT(device != NULL);
   static_cast<tDevice*>(device)->removeDevice();
}

void nQVBRAL200_suspendDeviceCallback(void* device)
{
   QVSDBG_ASSERT(device != NULL);
   // The callback returns nothing, so the outcome of the state change ends with this local status.
   nQVBRALS100::tStatus status;
   static_cast<tDevice*>(device)->commonChangePnPState(
       tEventDescriptor(), tDevice::kPnPStateIOSuspended, tDevice::kSuspendReasonPower, false,
       status);
}

void nQVBRAL200_resumeDeviceCallback(void* device)
{
   QVSDBG_ASSERT(device != NULL);
   nQVBRALS100::tStatus status;
   // Uses the same power reason as the suspend callback, so the two form a pair for the device's
   // state handling.
   static_cast<tDevice*>(device)->commonChangePnPState(tEventDescriptor(), tDevice::kPnPStateReady,
                                                       tDevice::kSuspendReasonPower, false, status);
}

void nQVBRAL200_deleteDeviceCallback(void* device)
{
   QVSDBG_ASSERT(device != NULL);
   // Ends the device object; the remove, suspend and resume callbacks must not be called with this
   // pointer afterwards.
   delete static_cast<tDevice*>(device);
}
