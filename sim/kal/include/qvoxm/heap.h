/* Kernel abstraction layer: kernel heap, memory copy, move and fill. */
#ifndef QVOXM_HEAP_H
#define QVOXM_HEAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* Allocates size bytes from the kernel heap. Returns null when no memory is available.
      The block is aligned at least to 16 bytes. */
   void* nQVOXM100_malloc(size_t size);

   /* Returns a block obtained from nQVOXM100_malloc to the kernel heap. Null is ignored. */
   void nQVOXM100_free(void* block);

   /* Copies size bytes; the ranges must not overlap. */
   void nQVOXM180_memCpy(void* destination, const void* source, size_t size);

   /* Copies size bytes; the ranges may overlap. */
   void nQVOXM180_memMove(void* destination, const void* source, size_t size);

   /* Fills size bytes with the low byte of value. */
   void nQVOXM240_memSet(void* destination, int32_t value, size_t size);

   /* Size of a memory page in bytes. */
   size_t nQVOXM100_getPageSize(void);

#ifdef __cplusplus
}
#endif

#endif
