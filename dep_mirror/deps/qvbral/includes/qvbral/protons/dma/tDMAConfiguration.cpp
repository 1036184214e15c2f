// DMA buffers of a device, as page lists.

#include <qvbral/protons/dma/tDMAConfiguration.h>

#include <qvbral/protons/memory/tPageList.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvoxm/dma.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

// Gets whole pages from the kernel layer for device buffers and wraps their handle in the caller's
// page list, with the stored DMA type choosing flags and the description the NUMA node.
uint64_t tDMAConfiguration::allocateDMABuffer(tPageList& pageList, uint64_t size, uint32_t flags,
                                              nQVBRALS100::tStatus& status, uint64_t alignment)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   const int32_t node = (_description != NULL) ? _description->numaNode : -1;
   if (_dmaType == kDMATypeDisabled)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      return 0;
   }
   if (_dmaType == kDMAType32Bit)
   {
      flags |= kAllocationFlag32Bit;
   }
   QVSDBG_ASSERT(pageList.getSize() == 0);
   QVSDBG_ASSERT(alignment != 0);
   pageList.clear();
   const uint64_t pageSize = nQVOXM100_getPageSize();
   // Pages are only page aligned, so an alignment must divide the page size: 4096 % 512 is 0 and
   // passes, 4096 % 8192 is 4096 and is refused.
   if (pageSize % alignment != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return 0;
   }
   // Dividing first keeps a size near the top of the range from wrapping; 5000 bytes in 4096-byte
   // pages give 1 + 1 = 2 pages.
   const uint64_t pages = size / pageSize + ((size % pageSize) != 0 ? 1 : 0);
   nQVOXM_tPageList handle = (node != -1)
                                 ? nQVOXM1_tPageList_createFromAllocationNUMA(pages, flags, node)
                                 : nQVOXM220_tPageList_createFromAllocation(pages, flags);
   if (handle == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return 0;
   }
   pageList.set(handle, pages * pageSize, 0);
   return pageList.getSize();
}

void tDMAConfiguration::freeDMABuffer(tPageList& pageList)
{
   nQVOXM220_tPageList_destroy(pageList.getHandle());
   pageList.clear();
}

}  // namespace nQVBRAL000
