/* Kernel abstraction layer: user memory of the calling process.
 *
 * User addresses are plain 64-bit numbers; kernel code never dereferences them. Copies run
 * in thread context only, against the address space of the process the callback serves.
 */
#ifndef QVOXM_USERMEM_H
#define QVOXM_USERMEM_H

#include <stdint.h>

#include <qvoxm/dma.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* Copies `size` bytes from user memory into kernel memory. 0 on success; negative when any
    * byte of the user range cannot be read (nothing is copied then). */
   int32_t nQVOXM100_replicateInboundIOControlBuffer(void* kernelDestination, uint64_t userSource,
                                                     uint32_t size);
   /* Copies `size` bytes from kernel memory to user memory. 0 on success; negative when any
    * byte of the user range cannot be written (nothing is copied then). */
   int32_t nQVOXM100_replicateOutboundIOControlBuffer(uint64_t userDestination,
                                                      const void* kernelSource, uint32_t size);

   /* User memory maps: one mmap request of a process, handed to the mmap callback. */
   typedef struct nQVOXM_tUserMemMapObject* nQVOXM_tUserMemMap;

/* Access mode bits. */
#define nQVOXM_kUserMemMapRead 0x1u
#define nQVOXM_kUserMemMapWrite 0x2u

   uint64_t nQVOXM220_tUserMemMap_getSize(nQVOXM_tUserMemMap map);
   uint64_t nQVOXM220_tUserMemMap_getVirtualAddress(nQVOXM_tUserMemMap map);
   uint32_t nQVOXM220_tUserMemMap_getAccessMode(nQVOXM_tUserMemMap map);
   /* Backs the map, from its start, with pageCount pages of the page list starting at page
    * firstPage. 0 or negative. */
   int32_t nQVOXM220_tUserMemMap_mapPageList(nQVOXM_tUserMemMap map, nQVOXM_tPageList pageList,
                                             uint64_t firstPage, uint64_t pageCount);
   /* Backs the map, from its start, with `size` bytes of device memory at a page-aligned
    * physical address. uncached is passed through. 0 or negative. */
   int32_t nQVOXM2280_tUserMemMap_mapPhysicalAddress(nQVOXM_tUserMemMap map, uint64_t physical,
                                                     uint64_t size, uint32_t uncached);

#ifdef __cplusplus
}
#endif

#endif
