// User memory maps.

#include <qvbral/protons/memory/tUserMemoryMap.h>

#include <qvbral/protons/memory/tPageList.h>
#include <qvoxm/heap.h>

namespace nQVBRAL000
{

// The initialisers read the parameter mapHandle because _size and _access are initialised before
// _handle. Access bit 0x2 selects write; without it the map counts as read.
tUserMemoryMap::tUserMemoryMap(tSession* fileContext, nQVOXM_tUserMemMap mapHandle, uint16_t value)
    : _size(nQVOXM220_tUserMemMap_getSize(mapHandle)),
      _value(value),
      _access((nQVOXM220_tUserMemMap_getAccessMode(mapHandle) & 0x2u) != 0 ? kAccessWrite
                                                                           : kAccessRead),
      _handle(mapHandle),
      _virtualAddress(nQVOXM220_tUserMemMap_getVirtualAddress(mapHandle)),
      _fileContext(fileContext)
{
}

void tUserMemoryMap::mapPageList(const tPageList& pageList, uint64_t offset, uint64_t size,
                                 nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t pageSize = nQVOXM100_getPageSize();
   // The kernel call below takes whole page numbers, so an unaligned offset could not be
   // expressed.
   if (offset % pageSize != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // Offset and size become a first page and a page count, rounded up: with 4096-byte pages,
   // offset 8192 and size 5000 give page 2 and 2 pages.
   const int32_t result = nQVOXM220_tUserMemMap_mapPageList(
       _handle, pageList.getHandle(), offset / pageSize, (size + pageSize - 1) / pageSize);
   QV_SET_OXM_STATUS(status, result);
}

void tUserMemoryMap::mapPhysicalAddress(uint64_t physicalAddress, uint64_t size, uint32_t kind,
                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (physicalAddress % nQVOXM100_getPageSize() != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // The size is passed on in bytes, unrounded; kinds other than 1 clear the flag.
   const int32_t result =
       nQVOXM2280_tUserMemMap_mapPhysicalAddress(_handle, physicalAddress, size, kind == 1);
   QV_SET_OXM_STATUS(status, result);
}

}  // namespace nQVBRAL000
