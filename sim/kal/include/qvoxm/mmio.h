/* Kernel abstraction layer: mapping of physical ranges into kernel space and MMIO.
 *
 * Device memory mapped with nQVOXM230_mapPhysicalToKernel is reached only through the
 * nQVOXM100_memoryRead / memoryWrite functions; each is one access of its width, never merged
 * with or reordered against other accesses. They may be called at any level.
 */
#ifndef QVOXM_MMIO_H
#define QVOXM_MMIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* Maps `size` bytes of device memory starting at `physical` into kernel space. kind is passed
    * through (0: the plain mapping). Null on failure. */
   void* nQVOXM230_mapPhysicalToKernel(uint64_t physical, uint64_t size, uint32_t kind);
   void nQVOXM230_unmapPhysicalFromKernel(void* address, uint32_t kind);

   uint8_t nQVOXM100_memoryRead8(const void* address);
   uint16_t nQVOXM100_memoryRead16(const void* address);
   uint32_t nQVOXM100_memoryRead32(const void* address);
   /* One 64-bit access. */
   uint64_t nQVOXM100_memoryRead64(const void* address);
   void nQVOXM100_memoryWrite8(void* address, uint8_t value);
   void nQVOXM100_memoryWrite16(void* address, uint16_t value);
   void nQVOXM100_memoryWrite32(void* address, uint32_t value);
   /* One 64-bit access. */
   void nQVOXM100_memoryWrite64(void* address, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif
