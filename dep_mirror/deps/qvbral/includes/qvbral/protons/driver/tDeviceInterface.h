// Base of every device interface: a named entry point of a device, registered with the
// kernel layer. The kernel layer hands the interface object to the open callback.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/driver.h>

namespace nQVBRAL000
{

class tDeviceCore;
struct tProperty;

class tDeviceInterface
{
public:
   // properties: null-terminated list of the interface's properties, or null.
   tDeviceInterface(tDeviceCore* device, const char* name, tProperty** properties = NULL)
       : _device(device), _properties(properties), _name(name), _kernelHandle(NULL)
   {
   }
   virtual ~tDeviceInterface() {}

   // Decodes one ioctl call and returns the number of bytes written to the output block.
   // The base wraps both blocks in user buffers and calls the device's deviceIOControl;
   // generated interfaces replace it with their decoders.
   virtual uint64_t decodeIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                                    uint64_t inputAddress, uint64_t inputSize,
                                    uint64_t outputAddress, uint64_t outputSize,
                                    nQVBRALS100::tStatus& status);

   tDeviceCore* getDevice() const { return _device; }
   tProperty** getProperties() const { return _properties; }
   void setProperties(tProperty** properties) { _properties = properties; }
   const char* getName() const { return _name; }
   // The handle returned by the interface registration, null while not registered.
   nQVOXM_tInterfaceHandle getKernelHandle() const { return _kernelHandle; }
   void setKernelHandle(nQVOXM_tInterfaceHandle handle) { _kernelHandle = handle; }

private:
   tDeviceCore* _device;
   tProperty** _properties;
   const char* _name;
   nQVOXM_tInterfaceHandle _kernelHandle;

   tDeviceInterface(const tDeviceInterface&) = delete;
   tDeviceInterface& operator=(const tDeviceInterface&) = delete;
};

}  // namespace nQVBRAL000
