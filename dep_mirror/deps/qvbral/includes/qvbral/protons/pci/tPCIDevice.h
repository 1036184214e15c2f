// The PCI flavour of the platform's device: between the kernel-layer device (tDevice) and
// the device template with setup levels (dravk::Device).
//
// It keeps a private copy of the PCI device description that the add-device callback built,
// and offers from it: configuration-space access and the capability walk, the PCI slot path,
// the PCI and PCI Express properties the framework registers, mapping of the memory windows
// (BARs) into kernel or user space, reservation of the device interrupt for one client
// handler (plainly, or under a primary-ISR spin lock), and the DMA mask.
//
// Virtual slots added here (after tDevice's 0-29):
//    30 reserveInterrupt                  32 reserveInterruptWithPrimaryLock
//    31 relinquishInterrupt               33 relinquishInterruptWithPrimaryLock
//
// Life cycle: the factory constructs the device and calls completeInitialization; after the
// PnP start the framework calls buildProperties and registers getProperties. Memory windows
// are unmapped, and the interrupt given back, by their users before the device is destroyed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/protons/driver/iPrimaryInterruptHandler.h>
#include <qvbral/protons/driver/tDevice.h>
#include <qvbral/protons/driver/tProperty.h>
#include <qvbral/protons/pci/pciConfigSpace.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvbral/protons/pci/tPhysicalKVAMap.h>
#include <qvbral/quarks/string/tBasicString.h>
#include <qvoxm/sync.h>

namespace nQVBRAL000
{

class tUserMemoryMap;

// The spin lock under which a client handler reserved with reserveInterruptWithPrimaryLock
// runs. Code that shares data with that handler takes the same lock through this record.
struct tPrimaryISRLock
{
   nQVOXM_tSpinLock spinlock;    // null until the locked reservation creates it
   nQVOXM_tIrqFlags savedState;  // interrupt state saved while the lock is held

   void acquire() { savedState = nQVOXM110_acquireSpinLockInterrupt(spinlock); }
   void release() { nQVOXM110_releaseSpinLockInterrupt(spinlock, savedState); }
};

// Values of the busType and busSubType properties.
constexpr uint32_t kPCIBusTypePCI = 0x20706369;   // " pci"
constexpr uint32_t kPCIBusTypePCIe = 0x70636965;  // "pcie"

class tPCIDevice : public tDevice
{
public:
   enum
   {
      kPropertyCount = 16,        // with the four PCI Express entries
      kCommonPropertyCount = 12,  // without them
   };

   // The maker's PCI vendor ID.
   static constexpr uint16_t kQVPCIVendorID = 0x1F3C;

   // Copies the description, points the copy's context at this object and builds the slot
   // path (kStatusMemoryFull when its text cannot grow).
   tPCIDevice(const tPCIDeviceDescription& description, nQVBRALS100::tStatus& status);
   // Destroys the primary-ISR spin lock (if any). It neither gives the interrupt back nor
   // unmaps windows: their users do that first.
   ~tPCIDevice() override;

   // ---- virtual operations ----

   // Reads the PCI Express link fields. A device without the capability keeps them at 0 and
   // no error is reported; a failed read sets kStatusKernelFailure and stores 0 for that pair.
   void completeInitialization(const tEventDescriptor& eventDescriptor,
                               nQVBRALS100::tStatus& status) override;
   void reservedOperation() override;
   // Sets the DMA mask; a 64-bit request that the platform refuses falls back to 32 bits.
   void configureDMA(tDMAConfiguration::tDMAType type, nQVBRALS100::tStatus& status) override;
   // Fills the property records: twelve, or sixteen when the PCI Express link width is known.
   void buildProperties() override;
   tProperty** getProperties() override;

   // Reserves the device interrupt for handler (asserts that none is reserved). flags are
   // passed with bit 0 set. The kernel layer's result, translated, goes into the status; on
   // a refusal no handler stays recorded.
   virtual void reserveInterrupt(iPrimaryInterruptHandler* handler, nQVBRALS100::tStatus& status,
                                 uint32_t flags);
   // Gives the interrupt back when a handler is recorded.
   virtual void relinquishInterrupt();
   // As reserveInterrupt, with the handler running under a primary-ISR spin lock that this
   // creates (kStatusMemoryFull when it cannot). Returns the lock record, null on failure.
   virtual tPrimaryISRLock* reserveInterruptWithPrimaryLock(iPrimaryInterruptHandler* handler,
                                                            nQVBRALS100::tStatus& status,
                                                            uint32_t flags);
   // Gives back an interrupt reserved with the lock, and the lock. Null is ignored.
   virtual void relinquishInterruptWithPrimaryLock(tPrimaryISRLock* lock);

   // ---- windows ----

   uint8_t getNumberOfIOWindows() const { return _description.numIOWindows; }
   uint8_t getNumberOfMemoryWindows() const { return _description.numMemoryWindows; }
   uint64_t getMemoryWindowSize(uint32_t windowNumber) const;

   // Maps the whole memory window into kernel space (kind 1 passes 1, else 0). Null with
   // kStatusMemoryFull when the kernel layer cannot.
   void* mapMemoryWindow(uint32_t windowNumber, nQVBRALS100::tStatus& status, uint32_t kind);
   // Unmaps what mapMemoryWindow returned; nothing for a null address.
   void unmapMemoryWindow(uint32_t windowNumber, void* address, uint32_t kind);
   // Maps [windowOffset, windowOffset + windowSize) of the window into an unused map (kind
   // 1 or 2 as asked, else 0). Null with kStatusMemoryFull when the kernel layer cannot.
   void* mapMemoryWindowToKernel(uint32_t windowNumber, uint64_t windowOffset, uint64_t windowSize,
                                 tPhysicalKVAMap& map, nQVBRALS100::tStatus& status, uint32_t kind);
   // Maps the same range into the process of a user memory map.
   void mapMemoryWindowToUser(uint32_t windowNumber, uint64_t windowOffset, uint64_t windowSize,
                              tUserMemoryMap& userMap, nQVBRALS100::tStatus& status, uint32_t kind);

   // A heap copy of the description to hand to the configuration-space functions; null when
   // the status is or turns fatal. Release it with destroyConfigSpaceAccessor.
   tPCIDeviceDescription* createConfigSpaceAccessor(nQVBRALS100::tStatus& status);
   void destroyConfigSpaceAccessor(tPCIDeviceDescription* accessor);
   // A one-word record holding the IO window's base; null when the status is or turns fatal.
   uint64_t* createIOSpaceAccessor(uint32_t windowNumber, nQVBRALS100::tStatus& status);
   void destroyIOSpaceAccessor(uint64_t* accessor);
   static void freeKernelBlock(void* pointer);

   // ---- the description ----

   const tPCIDeviceDescription& getDeviceDescription() const { return _description; }
   uint16_t getPCIVendorID() const { return _description.vendorID; }
   uint16_t getPCIDeviceID() const { return _description.deviceID; }
   uint16_t getPCISubsystemVendorID() const { return _description.subsystemVendorID; }
   uint16_t getPCISubsystemID() const { return _description.subsystemID; }
   uint8_t getPCIRevision() const { return _description.revision; }
   uint8_t getPCIBusNumber() const { return _description.busNumber; }
   uint8_t getPCIDeviceNumber() const { return _description.deviceNumber; }
   uint8_t getPCIFunctionNumber() const { return _description.functionNumber; }
   int32_t getNUMANode() const { return _description.numaNode; }
   bool isMSIInUse() const { return _description.msiInUse != 0; }
   // The slot path, for example "0000:00:18"; "" when empty.
   const char* getSlotPath() const;
   uint32_t getPropertyCount() const { return _propertyCount; }

   // Interrupt routines handed to the kernel layer; the context is the device.
   static uint8_t primaryInterruptTrampoline(void* context);
   static uint8_t lockedPrimaryInterruptTrampoline(void* context);

private:
   void buildSlotPath(nQVBRALS100::tStatus& status);
   void reserveLine(nQVOXM_tInterruptRoutine routine, iPrimaryInterruptHandler* handler,
                    nQVBRALS100::tStatus& status, uint32_t flags);
   void setProperty(uint32_t index, uint32_t value);

   tPCIDeviceDescription _description;
   tProperty _propertyRecords[kPropertyCount];
   tProperty* _propertyList[kPropertyCount + 1];
   uint32_t _propertyCount;
   tPrimaryISRLock _primaryISRLock;
   iPrimaryInterruptHandler* _clientInterruptHandler;
   tBasicString<char> _slotPath;
};

}  // namespace nQVBRAL000
