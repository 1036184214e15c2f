/* Kernel abstraction layer: page lists and scatter-gather lists for PCI DMA.
 *
 * A page list describes a buffer page by page: pinned pages of user memory or pages
 * allocated for DMA. A scatter-gather list maps a range of a page list for one PCI function
 * and yields bus-address segments that the device can follow. Bus addresses are not host
 * addresses and not physical addresses.
 */
#ifndef QVOXM_DMA_H
#define QVOXM_DMA_H

#include <stdint.h>

#include <qvoxm/pci.h>

#ifdef __cplusplus
extern "C"
{
#endif

   typedef struct nQVOXM_tPageListObject* nQVOXM_tPageList;
   typedef struct nQVOXM_tSGLObject* nQVOXM_tSGL;

/* Allocation flag: every page lies below 4 GiB physical. Other flags are passed through. */
#define nQVOXM_kPageListBelow4G 0x2u

/* Pinning flags of user pages: the access the pin asks for. The device reads pages pinned for
 * reading and may write pages pinned for writing; a list of pages pinned for reading cannot be
 * mapped for a device that writes. */
#define nQVOXM_kPageListPinForReading 0x08u
#define nQVOXM_kPageListPinForWriting 0x10u

   /* Pins pageCount pages of the calling process's memory from the page-aligned userAddress,
    * for writing when flags hold nQVOXM_kPageListPinForWriting, else for reading. Null when a
    * page is not mapped to memory or the process may not access it so: a pin for reading
    * needs pages it may read, a pin for writing pages it may write. The pinned pages stay
    * with the list until it is destroyed, whatever becomes of the process's mapping. */
   nQVOXM_tPageList nQVOXM220_tPageList_createFromUser(uint64_t userAddress, uint64_t pageCount,
                                                       uint32_t flags);
   /* Allocates pageCount zeroed pages. Null when no memory is available. */
   nQVOXM_tPageList nQVOXM220_tPageList_createFromAllocation(uint64_t pageCount, uint32_t flags);
   nQVOXM_tPageList nQVOXM1_tPageList_createFromAllocationNUMA(uint64_t pageCount, uint32_t flags,
                                                               int32_t node);
   /* Unpins user pages or frees allocated ones. Null is ignored. */
   void nQVOXM220_tPageList_destroy(nQVOXM_tPageList pageList);
   /* Size of the list in bytes: its page count times the page size. */
   uint64_t nQVOXM220_tPageList_getSize(nQVOXM_tPageList pageList);
   /* Physical address at byte `offset` of the list, and in *contiguousLength the number of
    * bytes from there that are physically contiguous (up to the end of the list). */
   uint64_t nQVOXM220_tPageList_getPhysicalAddress(nQVOXM_tPageList pageList, uint64_t offset,
                                                   uint64_t* contiguousLength);
   /* Maps pages [firstPage, firstPage + pageCount) into kernel space; null on failure. */
   void* nQVOXM220_tPageList_mapToKernel(nQVOXM_tPageList pageList, uint64_t firstPage,
                                         uint64_t pageCount);
   void nQVOXM220_tPageList_unmapFromKernel(nQVOXM_tPageList pageList, void* address);
   /* Maps one page into kernel space; null on failure. */
   void* nQVOXM220_tPageList_mapOnePageToKernel(nQVOXM_tPageList pageList, uint64_t page);
   void nQVOXM220_tPageList_unmapOnePageFromKernel(nQVOXM_tPageList pageList, void* address);

   /* Scatter-gather list for a PCI function (null: a device with a 32-bit DMA mask) with room
    * for maxSegments segments. Null when it cannot be created. */
   nQVOXM_tSGL nQVOXM220_tSGL_createForPCI(nQVOXM_tPCIHandle device, uint64_t maxSegments);
   void nQVOXM220_tSGL_destroy(nQVOXM_tSGL sgl);
   /* Maps `size` bytes of the page list from byte `offset` (counted from the start of its first
    * page) for the device; fromDevice nonzero when the device writes the memory. The iteration
    * then stands at the first segment. 0 or negative (a list already mapped, a range outside
    * the page list, more segments than the list has room for, a device that writes user pages
    * pinned for reading). */
   int32_t nQVOXM220_tSGL_map(nQVOXM_tSGL sgl, nQVOXM_tPageList pageList, uint64_t offset,
                              uint64_t size, uint32_t fromDevice);
   void nQVOXM220_tSGL_unmap(nQVOXM_tSGL sgl);
   /* Hands the mapped memory to the device / back to the processor. */
   void nQVOXM220_tSGL_prepareForDMA(nQVOXM_tSGL sgl);
   void nQVOXM220_tSGL_completeDMA(nQVOXM_tSGL sgl, uint64_t transferred);
   uint64_t nQVOXM220_tSGL_numSegments(nQVOXM_tSGL sgl);
   /* Restarts the iteration at the first segment. */
   void nQVOXM220_tSGL_iterate(nQVOXM_tSGL sgl);
   /* The current segment (0 when the iteration has passed the last one). */
   uint64_t nQVOXM220_tSGL_getSegmentAddress(nQVOXM_tSGL sgl);
   uint64_t nQVOXM220_tSGL_getSegmentSize(nQVOXM_tSGL sgl);
   void nQVOXM220_tSGL_nextSegment(nQVOXM_tSGL sgl);

   /* Nonzero when the machine has memory above 4 GiB physical. */
   int32_t nQVOXM200_isAddressableMemOver4G(void);

#ifdef __cplusplus
}
#endif

#endif
