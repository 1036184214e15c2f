/*
 * Represents one PCI device on top of a private copy of its description: slot path, link data, DMA
 * mask, property list, interrupt line and memory windows. The constructor copies the description
 * and derives the slot path from it; completeInitialization then reads the link registers into
 * that copy, and buildProperties publishes the results, so it has to run after them. Interrupts
 * reach the client handler through static trampolines whose context is the device, optionally
 * under a spin lock the device owns. Mappings and accessors handed out belong to the caller, who
 * gives them back through the matching call.
 */
#include <qvbral/protons/pci/tPCIDevice.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserMemoryMap.h>
#include <qvbral/quarks/array/tArray.h>
#include <qvoxm/heap.h>
#include <qvoxm/mmio.h>
#include <qvoxm/pci.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

// Property records, in registration order.
struct tPropertyEntry
{
   const char* name;
   uint64_t type;
};

// The position in this table is the index given to setProperty, so a new entry must not shift the
// others without changing buildProperties. The last four are published only for devices with a
// link width.
const tPropertyEntry kPropertyEntries[tPCIDevice::kPropertyCount] = {
    {"busType", kPropertyTypeUInt32},
    {"busSubType", kPropertyTypeUInt32},
    {"pciBusNumber", kPropertyTypeUInt32},
    {"pciDeviceNumber", kPropertyTypeUInt32},
    {"pciFunctionNumber", kPropertyTypeUInt32},
    {"pciVendorID", kPropertyTypeUInt32},
    {"pciDeviceID", kPropertyTypeUInt32},
    {"pciSubsystemVendorID", kPropertyTypeUInt32},
    {"pciSubsystemID", kPropertyTypeUInt32},
    {"pciRevision", kPropertyTypeUInt32},
    {"numaNode", kPropertyTypeInt32},
    {"pciSlotPath", kPropertyTypeText},
    {"pcieMaxLinkWidth", kPropertyTypeUInt32},
    {"pcieLinkWidth", kPropertyTypeUInt32},
    {"pcieMaxTransferRate", kPropertyTypeUInt32},
    {"pcieTransferRate", kPropertyTypeUInt32},
};

enum
{
   // Position of pciSlotPath in kPropertyEntries; the two must be kept in step.
   kSlotPathIndex = 11,
};

// State of the slot-path walk over the machine's bridges.
struct tSlotPathWalk
{
   uint8_t targetBus;
   uint16_t domain;
   // Number of times the walk has moved on to a bus range beyond the ones seen before; it becomes
   // the second field of the slot path.
   uint8_t rootIndex;
   // Highest subordinate bus seen so far in the domain, 0 before the first bridge.
   uint8_t highestSubordinate;
   tArray<uint8_t, 256> path;
   // Set once the bridge directly above the target bus is found; later bridges are then ignored.
   bool done;
};

// Reads a link register of the PCI Express capability: speed in bits 3:0, width in bits 9:4.
// A failed read merges its code into status and gives 0 for both.
void readLinkSpeedAndWidth(const tPCIDeviceDescription* device, uint32_t offset, uint8_t& speed,
                           uint8_t& width, nQVBRALS100::tStatus& status)
{
   // A fresh status lets the second link register be tried even when reading the first has already
   // made the caller's status fatal.
   nQVBRALS100::tStatus readStatus;
   const uint16_t link = pciConfigRead16(device, offset, readStatus);
   if (readStatus.isFatal())
   {
      status.merge(readStatus);
      speed = 0;
      width = 0;
      return;
   }
   // A register value of 0x1043 gives speed 3 and width 4; the bits above 9 are dropped.
   speed = static_cast<uint8_t>(link & 0xF);
   width = static_cast<uint8_t>((link >> 4) & 0x3F);
}

// Packs device and function into one byte: device 3, function 1 gives 0x19.
uint8_t slotByte(uint8_t device, uint8_t function)
{
   return static_cast<uint8_t>((device << 3) | (function & 7));
}

// Enumeration callback, called with one bridge at a time. It appends the bridges that lead to the
// target bus in the order they are enumerated and counts root ranges on the way.
void appendSlotPathHop(const nQVOXM_tPCIBridgeRecord* bridge, void* context)
{
   tSlotPathWalk* walk = static_cast<tSlotPathWalk*>(context);
   if (walk->done || bridge->domain != walk->domain)
   {
      return;
   }
   // Compared before the maximum is updated, so that the bridge is measured against earlier ones
   // only. After a bridge with subordinate bus 5, one on bus 0x40 raises rootIndex to 1.
   if (walk->highestSubordinate != 0 && bridge->bus >= walk->highestSubordinate)
   {
      ++walk->rootIndex;
   }
   if (bridge->subordinateBus > walk->highestSubordinate)
   {
      walk->highestSubordinate = static_cast<uint8_t>(bridge->subordinateBus);
   }
   // The bridge leads to the target when the target lies in its secondary to subordinate range:
   // target bus 5 is behind a bridge covering 3 to 7, but not behind one covering 8 to 9.
   if (bridge->secondaryBus <= walk->targetBus && walk->targetBus <= bridge->subordinateBus)
   {
      // A full path drops further hops without an error.
      if (walk->path.size() < walk->path.max_size())
      {
         walk->path.insert(walk->path.end(), slotByte(bridge->device, bridge->function));
      }
      if (bridge->secondaryBus == walk->targetBus)
      {
         walk->done = true;
      }
   }
}

// Writes value as `digits` upper-case hexadecimal digits.
char* writeHex(char* out, uint32_t value, int digits)
{
   static const char kDigits[] = "0123456789ABCDEF";
   // Fills from the last digit backwards: 0x1C with 2 digits writes 'C' and then '1'. No
   // terminator is written, and higher digits that do not fit are lost.
   for (int i = digits - 1; i >= 0; --i)
   {
      out[i] = kDigits[value & 0xF];
      value >>= 4;
   }
   return out + digits;
}

}  // namespace

// The base class receives only the address of the context field, which is filled in the body.
// buildSlotPath comes last because it needs the bus, device and function numbers of the copied
// description.
tPCIDevice::tPCIDevice(const tPCIDeviceDescription& description, nQVBRALS100::tStatus& status)
    : tDevice(&_description.context, status),
      _propertyCount(0),
      _clientInterruptHandler(NULL),
      _slotPath("", 0)
{
   for (uint32_t i = 0; i < kPropertyCount; ++i)
   {
      _propertyRecords[i].name = NULL;
      _propertyRecords[i].type = kPropertyEntries[i].type;
      _propertyRecords[i].handle = NULL;
      _propertyRecords[i].value = 0;
      _propertyRecords[i].valueExtra = 0;
   }
   // The list has one slot more than there are properties, so a null entry ends it even when it is
   // full.
   for (uint32_t i = 0; i <= kPropertyCount; ++i)
   {
      _propertyList[i] = NULL;
   }
   _primaryISRLock.spinlock = NULL;
   _primaryISRLock.savedState = 0;
   _description = description;
   // Must follow the assignment, which overwrites the context with the one from the caller's
   // description.
   _description.context = this;
   buildSlotPath(status);
}

tPCIDevice::~tPCIDevice()
{
   // Normally null already, since relinquishInterruptWithPrimaryLock clears it; the line itself is
   // not given back here, so the owner relinquishes it first.
   if (_primaryISRLock.spinlock != NULL)
   {
      nQVOXM100_destroySpinLock(_primaryISRLock.spinlock);
      _primaryISRLock.spinlock = NULL;
   }
}

// ---------------------------------------------------------------- slot path

void tPCIDevice::buildSlotPath(nQVBRALS100::tStatus& status)
{
   tSlotPathWalk walk;
   walk.targetBus = _description.busNumber;
   const int32_t domain =
       nQVOXM240_getPCIDomain(static_cast<nQVOXM_tPCIHandle>(_description.kernelPCIHandle));
   // A negative answer from the kernel layer is treated as domain 0.
   walk.domain = domain < 0 ? 0 : static_cast<uint16_t>(domain);
   walk.rootIndex = 0;
   walk.highestSubordinate = 0;
   walk.done = false;
   nQVOXM100_enumeratePCIBuses(&appendSlotPathHop, &walk, 0);
   // The device's own byte follows the bridges. Behind a bridge at device 0x1C, function 0, device
   // 0 function 0 in domain 0 and root range 0 gets the path 0000:00:E0:00.
   if (walk.path.size() < walk.path.max_size())
   {
      walk.path.insert(walk.path.end(),
                       slotByte(_description.deviceNumber, _description.functionNumber));
   }

   // Exactly fits four domain digits, a colon, two root digits and the terminator.
   char text[8];
   char* end = writeHex(text, walk.domain, 4);
   *end++ = ':';
   end = writeHex(end, walk.rootIndex, 2);
   *end = '\0';
   _slotPath.append(text, status);
   for (const uint8_t* hop = walk.path.begin(); hop != walk.path.end(); ++hop)
   {
      // Once an append has failed, the path stays cut off at that point and the status tells the
      // caller.
      QV_RETURN_IF_FATAL(status);
      char hopText[4];
      hopText[0] = ':';
      writeHex(hopText + 1, *hop, 2);
      hopText[3] = '\0';
      _slotPath.append(hopText, status);
   }
}

// The pointer refers to the device's own string, so it must not be used after the device is gone.
const char* tPCIDevice::getSlotPath() const
{
   return _slotPath.length() != 0 ? _slotPath.begin() : "";
}

// ---------------------------------------------------------------- virtual operations

void tPCIDevice::completeInitialization(const tEventDescriptor& eventDescriptor,
                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tPCIDeviceDescription copy = _description;
   nQVBRALS100::tStatus lookupStatus;
   const uint8_t capability = findPCICapability(kPCICapabilityPCIExpress, &copy, lookupStatus);
   // The lookup has its own status, so a device without the PCI Express capability still
   // initialises without an error; its link fields are left as they were.
   QV_RETURN_IF_FATAL(lookupStatus);
   // Link capabilities, then link status.
   readLinkSpeedAndWidth(&copy, capability + 0x0Cu, _description.maxLinkSpeed,
                         _description.maxLinkWidth, status);
   // Both registers share one layout, so one helper serves both. With the capability at 0x40 the
   // reads go to 0x4C and 0x52.
   readLinkSpeedAndWidth(&copy, capability + 0x12u, _description.currentLinkSpeed,
                         _description.negotiatedLinkWidth, status);
}

void tPCIDevice::reservedOperation() {}

void tPCIDevice::configureDMA(tDMAConfiguration::tDMAType type, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const nQVOXM_tPCIHandle handle = static_cast<nQVOXM_tPCIHandle>(_description.kernelPCIHandle);
   tDMAConfiguration& configuration = getDMAConfiguration();
   tDMAConfiguration::tDMAType recorded = type;
   if (type == tDMAConfiguration::kDMAType64Bit)
   {
      // A refused 64-bit mask is not an error: its result is not put into the status, and the
      // 32-bit mask is tried next.
      if (nQVOXM220_pciSetDMAMask(handle, 0xFFFFFFFFFFFFFFFFull) == 0)
      {
         configuration.setDMAType(tDMAConfiguration::kDMAType64Bit);
         configuration.setDeviceDescription(&_description);
         return;
      }
      // Records what the device really got, not what was asked for.
      recorded = tDMAConfiguration::kDMAType32Bit;
   }
   // Also the path for types other than 64-bit, which are recorded unchanged. When this mask is
   // refused too, the status gets the error and the DMA configuration is not touched.
   QV_SET_OXM_STATUS(status, nQVOXM220_pciSetDMAMask(handle, 0xFFFFFFFFull));
   if (status.isNotFatal())
   {
      configuration.setDMAType(recorded);
      configuration.setDeviceDescription(&_description);
   }
}

// Fills the record at index and appends it to the list. The record's place is fixed by index, but
// its place in the list follows the order of calls, and nothing here checks for a full list, so
// each index is set once per build.
void tPCIDevice::setProperty(uint32_t index, uint32_t value)
{
   tProperty& property = _propertyRecords[index];
   property.name = kPropertyEntries[index].name;
   property.type = kPropertyEntries[index].type;
   property.value = value;
   _propertyList[_propertyCount++] = &property;
}

void tPCIDevice::buildProperties()
{
   // A link width of 0 means that no PCI Express link is known, so completeInitialization has to
   // run first for the link properties to appear.
   const bool pciExpress = _description.negotiatedLinkWidth != 0;
   // Restarting the count lets the list be rebuilt in place without duplicates.
   _propertyCount = 0;
   setProperty(0, kPCIBusTypePCI);
   setProperty(1, pciExpress ? kPCIBusTypePCIe : kPCIBusTypePCI);
   setProperty(2, _description.busNumber);
   setProperty(3, _description.deviceNumber);
   setProperty(4, _description.functionNumber);
   setProperty(5, _description.vendorID);
   setProperty(6, _description.deviceID);
   setProperty(7, _description.subsystemVendorID);
   setProperty(8, _description.subsystemID);
   setProperty(9, _description.revision);
   // A negative node keeps only its 32-bit pattern: -1 is stored as 0xFFFFFFFF, and the Int32 type
   // tells the reader to take it as signed.
   setProperty(10, static_cast<uint32_t>(_description.numaNode));
   setProperty(kSlotPathIndex, 0);
   // setProperty takes 32 bits, too few for a pointer, so the record is created with 0 and the
   // full address is stored afterwards. It points into the device's own string.
   _propertyRecords[kSlotPathIndex].value = reinterpret_cast<uintptr_t>(getSlotPath());
   if (pciExpress)
   {
      setProperty(12, _description.maxLinkWidth);
      setProperty(13, _description.negotiatedLinkWidth);
      setProperty(14, _description.maxLinkSpeed);
      setProperty(15, _description.currentLinkSpeed);
   }
   // Clears entries left from an earlier, longer build and ends the list: without a link, 12
   // properties are set and the slots from 12 on become null.
   for (uint32_t i = _propertyCount; i <= kPropertyCount; ++i)
   {
      _propertyList[i] = NULL;
   }
}

tProperty** tPCIDevice::getProperties()
{
   return _propertyList;
}

// ---------------------------------------------------------------- interrupts

void tPCIDevice::reserveLine(nQVOXM_tInterruptRoutine routine, iPrimaryInterruptHandler* handler,
                             nQVBRALS100::tStatus& status, uint32_t flags)
{
   // One line per device: a second reservation without relinquishing would overwrite the handler
   // in use.
   QVSDBG_ASSERT(_clientInterruptHandler == NULL);
   // Handler, routine and context are in place before the line is reserved, because an interrupt
   // may arrive as soon as the reservation succeeds. The handler must not be null, as null stands
   // for no line held.
   _clientInterruptHandler = handler;
   _description.interruptRecord.routine = routine;
   _description.interruptRecord.context = this;
   const int32_t result =
       nQVOXM1400_reserveInterrupt(_description.interruptLine, &_description.interruptRecord,
                                   _description.deviceName, flags | 1u);
   QV_SET_OXM_STATUS(status, result);
   if (result != 0)
   {
      // Nothing is reserved: no handler may stay recorded, or a later relinquish would give
      // back a line this device does not hold.
      _clientInterruptHandler = NULL;
   }
}

void tPCIDevice::reserveInterrupt(iPrimaryInterruptHandler* handler, nQVBRALS100::tStatus& status,
                                  uint32_t flags)
{
   QV_RETURN_IF_FATAL(status);
   reserveLine(&primaryInterruptTrampoline, handler, status, flags);
}

void tPCIDevice::relinquishInterrupt()
{
   // The recorded handler marks the line as held, so a repeated call does nothing. It is cleared
   // only after the line is given back, since the trampolines use it until then.
   if (_clientInterruptHandler != NULL)
   {
      nQVOXM100_relinquishInterrupt(_description.interruptLine, &_description.interruptRecord);
      _clientInterruptHandler = NULL;
   }
}

tPrimaryISRLock* tPCIDevice::reserveInterruptWithPrimaryLock(iPrimaryInterruptHandler* handler,
                                                             nQVBRALS100::tStatus& status,
                                                             uint32_t flags)
{
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   // The lock has to exist before the line is reserved, because the locked trampoline may run at
   // once and acquires it.
   _primaryISRLock.spinlock = nQVOXM100_createSpinLock();
   if (_primaryISRLock.spinlock == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return NULL;
   }
   reserveLine(&lockedPrimaryInterruptTrampoline, handler, status, flags);
   if (status.isFatal())
   {
      // No interrupt can be using the lock here, as the reservation failed.
      nQVOXM100_destroySpinLock(_primaryISRLock.spinlock);
      _primaryISRLock.spinlock = NULL;
      _primaryISRLock.savedState = 0;
      return NULL;
   }
   // The lock stays owned by the device; the caller uses it to exclude the handler and passes it
   // back to relinquishInterruptWithPrimaryLock.
   return &_primaryISRLock;
}

void tPCIDevice::relinquishInterruptWithPrimaryLock(tPrimaryISRLock* lock)
{
   if (lock == NULL)
   {
      return;
   }
   // The line goes first: an interrupt arriving after the lock was destroyed would acquire a dead
   // lock.
   relinquishInterrupt();
   if (lock->spinlock != NULL)
   {
      nQVOXM100_destroySpinLock(lock->spinlock);
   }
   // For the lock handed out by this class this clears the member itself, so the destructor does
   // not destroy it a second time.
   lock->spinlock = NULL;
   lock->savedState = 0;
}

uint8_t tPCIDevice::primaryInterruptTrampoline(void* context)
{
   // The context is the device pointer that reserveLine put into the interrupt record.
   tPCIDevice* device = static_cast<tPCIDevice*>(context);
   return device->_clientInterruptHandler->handleInterrupt();
}

uint8_t tPCIDevice::lockedPrimaryInterruptTrampoline(void* context)
{
   tPCIDevice* device = static_cast<tPCIDevice*>(context);
   tPrimaryISRLock* lock = &device->_primaryISRLock;
   QVSDBG_ASSERT(lock != NULL);
   QVSDBG_ASSERT_MSG(lock->spinlock != NULL,
                     "primary lock: %p acquired without being initialized\n", (void*)lock);
   // The client handler runs entirely under the lock, so code holding the same lock never sees its
   // work half done.
   lock->acquire();
   const uint8_t handled = device->_clientInterruptHandler->handleInterrupt();
   lock->release();
   return handled;
}

// ---------------------------------------------------------------- windows

uint64_t tPCIDevice::getMemoryWindowSize(uint32_t windowNumber) const
{
   QVSDBG_ASSERT(windowNumber < getNumberOfMemoryWindows());
   return _description.memoryWindows[windowNumber].size;
}

void* tPCIDevice::mapMemoryWindow(uint32_t windowNumber, nQVBRALS100::tStatus& status,
                                  uint32_t kind)
{
   QVSDBG_ASSERT(windowNumber < getNumberOfMemoryWindows());
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   const tPCIWindow& window = _description.memoryWindows[windowNumber];
   // Maps the whole window. Kinds other than 1, including 2, are mapped as 0, unlike in
   // mapMemoryWindowToKernel; unmapMemoryWindow folds the kind the same way, so pass the same kind
   // to both.
   void* address = nQVOXM230_mapPhysicalToKernel(window.base, window.size, kind == 1 ? 1 : 0);
   if (address == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
   }
   return address;
}

void tPCIDevice::unmapMemoryWindow(uint32_t windowNumber, void* address, uint32_t kind)
{
   QVSDBG_ASSERT(windowNumber < getNumberOfMemoryWindows());
   if (address != NULL)
   {
      nQVOXM230_unmapPhysicalFromKernel(address, kind == 1 ? 1 : 0);
   }
}

void* tPCIDevice::mapMemoryWindowToKernel(uint32_t windowNumber, uint64_t windowOffset,
                                          uint64_t windowSize, tPhysicalKVAMap& map,
                                          nQVBRALS100::tStatus& status, uint32_t kind)
{
   QVSDBG_ASSERT(windowNumber < getNumberOfMemoryWindows());
   // Checked first, since a wrapped sum would look small and pass the size check that follows.
   QVSDBG_ASSERT((windowOffset + windowSize) >= windowOffset);
   QVSDBG_ASSERT((windowOffset + windowSize) <= getMemoryWindowSize(windowNumber));
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   // The map must be empty, or the address of its earlier mapping would be lost.
   QVSDBG_ASSERT(map._mapping == NULL);
   const uint32_t mappingKind = (kind == 1 || kind == 2) ? kind : 0;
   void* address = nQVOXM230_mapPhysicalToKernel(
       _description.memoryWindows[windowNumber].base + windowOffset, windowSize, mappingKind);
   // Written on failure too, leaving a null mapping in the map.
   map._mapping = address;
   map.kind = mappingKind;
   if (address == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
   }
   return address;
}

void tPCIDevice::mapMemoryWindowToUser(uint32_t windowNumber, uint64_t windowOffset,
                                       uint64_t windowSize, tUserMemoryMap& userMap,
                                       nQVBRALS100::tStatus& status, uint32_t kind)
{
   QVSDBG_ASSERT(windowNumber < getNumberOfMemoryWindows());
   QVSDBG_ASSERT((windowOffset + windowSize) >= windowOffset);
   QVSDBG_ASSERT((windowOffset + windowSize) <= getMemoryWindowSize(windowNumber));
   // The status and the page alignment of the resulting physical address are checked in
   // mapPhysicalAddress.
   userMap.mapPhysicalAddress(_description.memoryWindows[windowNumber].base + windowOffset,
                              windowSize, kind, status);
}

tPCIDeviceDescription* tPCIDevice::createConfigSpaceAccessor(nQVBRALS100::tStatus& status)
{
   // A separate copy of the description for the caller, released with destroyConfigSpaceAccessor.
   // On a fatal status or without memory the operator gives null and no copy is made.
   tPCIDeviceDescription* accessor = new (status, true) tPCIDeviceDescription(_description);
   if (status.isFatal())
   {
      delete accessor;
      return NULL;
   }
   return accessor;
}

void tPCIDevice::destroyConfigSpaceAccessor(tPCIDeviceDescription* accessor)
{
   delete accessor;
}

uint64_t* tPCIDevice::createIOSpaceAccessor(uint32_t windowNumber, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(windowNumber < getNumberOfIOWindows());
   // The accessor is a heap cell holding the window's base address; nothing is mapped.
   uint64_t* accessor = new (status, true) uint64_t(_description.ioWindows[windowNumber].base);
   if (status.isFatal())
   {
      delete accessor;
      return NULL;
   }
   return accessor;
}

void tPCIDevice::destroyIOSpaceAccessor(uint64_t* accessor)
{
   delete accessor;
}

// For raw blocks without a header. Objects from the status-taking operator new have a 16-byte
// header in front and must go through delete instead.
void tPCIDevice::freeKernelBlock(void* pointer)
{
   if (pointer != NULL)
   {
      nQVOXM100_free(pointer);
   }
}

}  // namespace nQVBRAL000
