/* Kernel abstraction layer: PCI functions.
 *
 * The kernel PCI record describes one PCI function offered to the add-device callback. The
 * record's handle is the PCI device handle that the configuration-space, domain and DMA-mask
 * functions take.
 */
#ifndef QVOXM_PCI_H
#define QVOXM_PCI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   typedef struct nQVOXM_tPCIFunctionObject* nQVOXM_tPCIHandle;

/* Resource flags. */
#define nQVOXM_kPCIResourceIO 0x1u
#define nQVOXM_kPCIResourceMemory 0x2u

   typedef struct nQVOXM_tPCIResource
   {
      uint64_t start; /* physical address (memory) or port (IO) */
      uint64_t size;  /* bytes; 0 for an unused resource */
      uint32_t flags; /* nQVOXM_kPCIResourceIO, nQVOXM_kPCIResourceMemory */
      uint32_t reserved;
   } nQVOXM_tPCIResource;

   typedef struct nQVOXM_tPCIDevice
   {
      nQVOXM_tPCIHandle handle;         /* 0x00 */
      uint64_t reserved08;              /* 0x08 */
      uint16_t bus;                     /* 0x10 */
      uint16_t device;                  /* 0x12 */
      uint16_t function;                /* 0x14 */
      uint16_t vendorID;                /* 0x16 */
      uint16_t deviceID;                /* 0x18 */
      uint16_t subsystemVendorID;       /* 0x1A */
      uint16_t subsystemID;             /* 0x1C */
      uint16_t revision;                /* 0x1E */
      uint32_t hasInterrupt;            /* 0x20, nonzero when the function has an interrupt line */
      uint32_t interruptNumber;         /* 0x24, the MSI vector after a granted MSI request */
      uint64_t reserved28;              /* 0x28 */
      nQVOXM_tPCIResource resources[6]; /* 0x30 */
   } nQVOXM_tPCIDevice;

   /* Record handed to the bus-walk callback, one per bridge. */
   typedef struct nQVOXM_tPCIBridgeRecord
   {
      uint16_t bus;   /* 0x00, bus the bridge sits on */
      uint8_t device; /* 0x02 */
      uint8_t reserved03;
      uint8_t function; /* 0x04 */
      uint8_t reserved05[11];
      uint16_t secondaryBus;   /* 0x10 */
      uint16_t subordinateBus; /* 0x12 */
      uint16_t domain;         /* 0x14 */
      uint16_t reserved16;
   } nQVOXM_tPCIBridgeRecord;

   /* Interrupt routine: runs in interrupt context; nonzero when the interrupt was the device's. */
   typedef uint8_t (*nQVOXM_tInterruptRoutine)(void* context);

   typedef struct nQVOXM_tInterruptRecord
   {
      nQVOXM_tInterruptRoutine routine;
      void* context;
   } nQVOXM_tInterruptRecord;

#ifdef __cplusplus
   static_assert(offsetof(nQVOXM_tPCIDevice, bus) == 0x10, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIDevice, vendorID) == 0x16, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIDevice, revision) == 0x1E, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIDevice, hasInterrupt) == 0x20, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIDevice, interruptNumber) == 0x24, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIDevice, resources) == 0x30, "PCI record layout");
   static_assert(sizeof(nQVOXM_tPCIResource) == 24, "PCI record layout");
   static_assert(offsetof(nQVOXM_tPCIBridgeRecord, device) == 0x02, "bridge record layout");
   static_assert(offsetof(nQVOXM_tPCIBridgeRecord, function) == 0x04, "bridge record layout");
   static_assert(offsetof(nQVOXM_tPCIBridgeRecord, secondaryBus) == 0x10, "bridge record layout");
   static_assert(offsetof(nQVOXM_tPCIBridgeRecord, subordinateBus) == 0x12, "bridge record layout");
   static_assert(offsetof(nQVOXM_tPCIBridgeRecord, domain) == 0x14, "bridge record layout");
#endif

   /* Configuration space. 0 on success, negative on failure (offset outside the 4 KiB space). */
   int32_t nQVOXM100_pciConfigRead8(nQVOXM_tPCIHandle device, uint32_t offset, uint8_t* value);
   int32_t nQVOXM100_pciConfigRead16(nQVOXM_tPCIHandle device, uint32_t offset, uint16_t* value);
   int32_t nQVOXM100_pciConfigWrite16(nQVOXM_tPCIHandle device, uint32_t offset, uint16_t value);

   /* PCI domain of the function (negative on failure). */
   int32_t nQVOXM240_getPCIDomain(nQVOXM_tPCIHandle device);
   /* NUMA node of the function, -1 when it has none. */
   int32_t nQVOXM1_getDeviceNUMANode(const nQVOXM_tPCIDevice* device);

   /* Calls the callback once per bridge of the machine, synchronously. flags: 0. */
   typedef void (*nQVOXM_tPCIBusWalkCallback)(const nQVOXM_tPCIBridgeRecord* bridge, void* context);
   int32_t nQVOXM100_enumeratePCIBuses(nQVOXM_tPCIBusWalkCallback callback, void* context,
                                       uint32_t flags);

   /* Requests `count` MSI vectors (only 1 is supported). 0 when granted: the record's interrupt
    * number then names the vector. Negative when refused; the record is unchanged. */
   int32_t nQVOXM230_pciRequestMSI(nQVOXM_tPCIDevice* device, uint32_t count);

   /* Reserves an interrupt line for the record's routine, which then runs with the record's
    * context on every interrupt of the line. The record's address identifies the reservation.
    * flags are passed through. 0 or negative. */
   int32_t nQVOXM1400_reserveInterrupt(uint32_t line, nQVOXM_tInterruptRecord* record,
                                       const char* name, uint32_t flags);
   /* Gives the line back; returns once no routine of the reservation runs any more. */
   void nQVOXM100_relinquishInterrupt(uint32_t line, nQVOXM_tInterruptRecord* record);

   /* Sets the DMA address mask of the function. 0 or negative (mask not supported). */
   int32_t nQVOXM220_pciSetDMAMask(nQVOXM_tPCIHandle device, uint64_t mask);

#ifdef __cplusplus
}
#endif

#endif
