// One mmap request of the kernel layer: maps a page list or a physical range into the
// requesting process.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvoxm/usermem.h>

namespace nQVBRAL000
{

class tPageList;
class tSession;

class tUserMemoryMap
{
public:
   enum
   {
      kAccessRead = 8,
      kAccessWrite = 0x10,
   };

   // Reads size, user virtual address and access mode of the kernel layer's map.
   tUserMemoryMap(tSession* fileContext, nQVOXM_tUserMemMap mapHandle, uint16_t value);
   ~tUserMemoryMap() {}

   // Backs the map with size bytes of the page list from offset (a multiple of the page
   // size, else kStatusInvalidParameter).
   void mapPageList(const tPageList& pageList, uint64_t offset, uint64_t size,
                    nQVBRALS100::tStatus& status);
   // Backs the map with size bytes of device memory at a page-aligned physical address
   // (else kStatusInvalidParameter); kind 1 maps uncached.
   void mapPhysicalAddress(uint64_t physicalAddress, uint64_t size, uint32_t kind,
                           nQVBRALS100::tStatus& status);

   uint64_t getSize() const { return _size; }
   uint16_t getValue() const { return _value; }
   uint32_t getAccess() const { return _access; }
   nQVOXM_tUserMemMap getHandle() const { return _handle; }
   uint64_t getVirtualAddress() const { return _virtualAddress; }
   tSession* getFileContext() const { return _fileContext; }

private:
   uint64_t _size;
   uint16_t _value;
   uint32_t _access;
   nQVOXM_tUserMemMap _handle;
   uint64_t _virtualAddress;
   tSession* _fileContext;
};

}  // namespace nQVBRAL000
