// The kernel-layer callbacks that the driver entry installs in the driver record.
//
// Each callback that reports a status starts from a fresh release-form status record and returns it
// translated into the kernel layer's code space (0 on success, kStatusNotSupported ->
// kOXMStatusNotSupported, kStatusInvalidParameter -> kOXMStatusInvalidParameter, unlisted codes
// such as kStatusIOStopped -> kOXMStatusUnknown).
#pragma once

#include <stdint.h>

#include <qvoxm/driver.h>

namespace nQVBRAL000
{

// Ioctl codes handled by the callback itself.
constexpr uint32_t kIoctlCreateIONotifier = 0x4010FF00u;  // argument: a 16-byte block
constexpr uint32_t kIoctlDestroyIONotifier = 0xFF01u;     // argument: the notifier type

// The 16-byte creation block of an IO notifier, in user memory.
struct tIONotifierCreateBlock
{
   uint64_t userValue;
   uint32_t socketPort;
   uint32_t notifierType;
};
static_assert(sizeof(tIONotifierCreateBlock) == 16, "notifier creation block is 16 bytes");

// The 32-byte call descriptor of every other ioctl code, in user memory.
struct tIoctlCallDescriptor
{
   uint64_t inputAddress;
   uint64_t outputAddress;
   uint32_t inputSize;
   uint32_t outputSize;
   uint32_t result;  // bytes written to the output block; written back only when non-zero
   uint32_t padding;
};
static_assert(sizeof(tIoctlCallDescriptor) == 32, "call descriptor is 32 bytes");

}  // namespace nQVBRAL000

extern "C" int32_t nQVBRAL200_openCallback(void* deviceHandle, void** context);
extern "C" void nQVBRAL200_closeCallback(void* context);
extern "C" int32_t nQVBRAL200_readCallback(void* context, uint64_t userAddress, uint64_t size,
                                           int64_t* position, uint64_t* bytesTransferred);
extern "C" int32_t nQVBRAL200_writeCallback(void* context, uint64_t userAddress, uint64_t size,
                                            int64_t* position, uint64_t* bytesTransferred);
extern "C" int32_t nQVBRAL200_ioctlCallback(void* context, uint32_t code, uint64_t argument);
extern "C" int32_t nQVBRAL200_mmapCallback(void* context, uint16_t value, nQVOXM_tUserMemMap map,
                                           uint32_t* mapped, void** mapSlot);
extern "C" void nQVBRAL200_munmapCallback(void* map);
extern "C" void nQVBRAL200_removeDeviceCallback(void* device);
extern "C" void nQVBRAL200_deleteDeviceCallback(void* device);
// The power callbacks: IO suspended (calls wait at the gate) and running again.
extern "C" void nQVBRAL200_suspendDeviceCallback(void* device);
extern "C" void nQVBRAL200_resumeDeviceCallback(void* device);
