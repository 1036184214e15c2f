/* Kernel abstraction layer: the driver record, driver entry, registration of the driver, its
 * device interfaces and properties, and notification of user space.
 *
 * Loading: the kernel layer fills a driver record with its own fields, calls the object's
 * nQVBRAL200_driverEntry with it, and expects the entry to fill the name and the callbacks
 * and to register the record. It then offers every PCI function whose IDs appear in the
 * object's PCI ID table (nQVBRAL200_pciIDTable) to the add-device callback, one at a time.
 * Add device, remove device, delete device, the entry and unload are called one at a time;
 * the per-file callbacks (open, close, read, write, ioctl, mmap, munmap) of any number of
 * files may run at the same time on their callers' threads.
 *
 * Per file: open receives the interface object given to nQVOXM240_registerDeviceInterface
 * in *context and may replace it; every later callback of that file receives *context.
 * A device is deleted only after it was removed and its last file was closed.
 */
#ifndef QVOXM_DRIVER_H
#define QVOXM_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include <qvoxm/pci.h>
#include <qvoxm/usermem.h>

#ifdef __cplusplus
extern "C"
{
#endif

   struct nQVOXM_tDriver;

   typedef int32_t (*nQVOXM_tOpenCallback)(void* deviceHandle, void** context);
   typedef void (*nQVOXM_tCloseCallback)(void* context);
   /* position is the file position, not used by this layer's files (null). */
   typedef int32_t (*nQVOXM_tTransferCallback)(void* context, uint64_t userAddress, uint64_t size,
                                               int64_t* position, uint64_t* bytesTransferred);
   typedef int32_t (*nQVOXM_tIoctlCallback)(void* context, uint32_t code, uint64_t argument);
   typedef void (*nQVOXM_tUnloadCallback)(struct nQVOXM_tDriver* driver);
   /* id: the matching line of the PCI ID table (not needed by drivers, may be null). */
   typedef int32_t (*nQVOXM_tAddDeviceCallback)(nQVOXM_tPCIDevice* pciDevice, const void* id,
                                                void** deviceSlot);
   typedef void (*nQVOXM_tDeviceCallback)(void* device);
   typedef int32_t (*nQVOXM_tMmapCallback)(void* context, uint16_t value, nQVOXM_tUserMemMap map,
                                           uint32_t* mapped, void** mapSlot);
   typedef void (*nQVOXM_tMunmapCallback)(void* map);

   /* The driver record. The kernel layer owns it and fills the fields marked "kernel layer";
    * the driver entry fills the name and the callbacks and leaves everything else alone. */
   typedef struct nQVOXM_tDriver
   {
      uint64_t structSize;                 /* 0x00 kernel layer: sizeof(nQVOXM_tDriver) */
      uint64_t layerVersion;               /* 0x08 kernel layer */
      void* layerPrivate;                  /* 0x10 kernel layer */
      const char* name;                    /* 0x18 */
      void* reserved20;                    /* 0x20 kernel layer */
      nQVOXM_tOpenCallback open;           /* 0x28 */
      nQVOXM_tCloseCallback close;         /* 0x30 */
      nQVOXM_tTransferCallback read;       /* 0x38 */
      nQVOXM_tTransferCallback write;      /* 0x40 */
      nQVOXM_tIoctlCallback ioctl;         /* 0x48 */
      nQVOXM_tUnloadCallback unload;       /* 0x50 */
      nQVOXM_tAddDeviceCallback addDevice; /* 0x58 */
      nQVOXM_tDeviceCallback removeDevice; /* 0x60 */
      nQVOXM_tMmapCallback mmap;           /* 0x68 */
      nQVOXM_tMunmapCallback munmap;       /* 0x70 */
      nQVOXM_tDeviceCallback deleteDevice; /* 0x78 */
      nQVOXM_tDeviceCallback suspendDevice; /* 0x80 power: stop taking IO until resumed */
      nQVOXM_tDeviceCallback resumeDevice;  /* 0x88 power: take IO again */
      void* reserved90[2];                  /* 0x90 kernel layer */
   } nQVOXM_tDriver;

#ifdef __cplusplus
   static_assert(offsetof(nQVOXM_tDriver, name) == 0x18, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, open) == 0x28, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, close) == 0x30, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, read) == 0x38, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, write) == 0x40, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, ioctl) == 0x48, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, unload) == 0x50, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, addDevice) == 0x58, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, removeDevice) == 0x60, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, mmap) == 0x68, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, munmap) == 0x70, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, deleteDevice) == 0x78, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, suspendDevice) == 0x80, "driver record layout");
   static_assert(offsetof(nQVOXM_tDriver, resumeDevice) == 0x88, "driver record layout");
   static_assert(sizeof(nQVOXM_tDriver) == 0xA0, "driver record layout");
#endif

   /* What the driver object provides. */
   int32_t nQVBRAL200_driverEntry(nQVOXM_tDriver* driver);
   /* PCI ID table: NUL-terminated lines, each ended by "\n": nQVOXM200_beginPCIIDTable, then
    * one line per accepted function, "0xVVVV 0xDDDD 0xSSSS 0xSSSS none none" (vendor, device,
    * subsystem vendor, subsystem; four upper-case hex digits each), then nQVOXM200_endPCIIDTable.
    * Example:
    *   const char nQVBRAL200_pciIDTable[] = nQVOXM200_beginPCIIDTable
    *      "0x1234 0x5678 0x1234 0x0001 none none\n" nQVOXM200_endPCIIDTable;
    */
   extern const char nQVBRAL200_pciIDTable[];
#define nQVOXM200_beginPCIIDTable "nQVOXM200_beginPCIIDTable\n"
#define nQVOXM200_endPCIIDTable "nQVOXM200_endPCIIDTable\n"

   /* 0, or negative when the record cannot be registered (incomplete record, already
    * registered). */
   int32_t nQVOXM200_registerDriver(nQVOXM_tDriver* driver);
   /* Removes and deletes every device still present, then forgets the record. */
   void nQVOXM200_unregisterDriver(nQVOXM_tDriver* driver);

   typedef struct nQVOXM_tInterfaceObject* nQVOXM_tInterfaceHandle;
   typedef struct nQVOXM_tPropertyObject* nQVOXM_tPropertyHandle;

   /* Creates the device node `name` (index: 0, 1, ... per device) of the device with the given
    * kernel device handle; opening it calls the open callback with interfaceObject. Null on
    * failure (also when the device already has an interface of that name). */
   nQVOXM_tInterfaceHandle nQVOXM240_registerDeviceInterface(nQVOXM_tDriver* driver,
                                                             void* deviceHandle, const char* name,
                                                             uint32_t index, void* interfaceObject);
   /* Null is ignored. */
   void nQVOXM200_unregisterDeviceInterface(nQVOXM_tInterfaceHandle handle);
   void nQVOXM240_notifyUserspaceAddEvent(nQVOXM_tInterfaceHandle handle);

/* Property scopes. */
#define nQVOXM_kPropertyScopeDevice 0u
#define nQVOXM_kPropertyScopePCI 1u
#define nQVOXM_kPropertyScopeInterface 2u

   /* Publishes `size` bytes at value (copied) under name for the owner (a kernel device handle
    * for scopes 0 and 1, an interface handle for scope 2). Null on failure. */
   nQVOXM_tPropertyHandle nQVOXM200_registerProperty(uint32_t scope, void* owner, const char* name,
                                                     const void* value, uint32_t size);
   /* Null is ignored. */
   void nQVOXM200_unregisterProperty(nQVOXM_tPropertyHandle handle);

#ifdef __cplusplus
}
#endif

#endif
