/* Kernel abstraction layer: atomic operations. All of them are sequentially consistent
   and act on naturally aligned variables (4 bytes for 32-bit, 8 bytes for 64-bit and
   pointer operations). */
#ifndef QVOXM_ATOMIC_H
#define QVOXM_ATOMIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   uint32_t nQVOXM100_atomicLoad32(const volatile uint32_t* variable);
   void nQVOXM100_atomicStore32(volatile uint32_t* variable, uint32_t value);
   /* Add and subtract return the new value. */
   uint32_t nQVOXM100_atomicAdd32(volatile uint32_t* variable, uint32_t value);
   uint32_t nQVOXM100_atomicSubtract32(volatile uint32_t* variable, uint32_t value);
   uint32_t nQVOXM100_atomicIncrement32(volatile uint32_t* variable);
   uint32_t nQVOXM100_atomicDecrement32(volatile uint32_t* variable);
   /* Exchange returns the old value. */
   uint32_t nQVOXM100_atomicExchange32(volatile uint32_t* variable, uint32_t value);
   /* Stores desired when the variable holds expected. Returns the value found before, so the
      swap took place exactly when the result equals expected. */
   uint32_t nQVOXM100_atomicCompareExchange32(volatile uint32_t* variable, uint32_t expected,
                                              uint32_t desired);
   uint32_t nQVOXM100_atomicOr32(volatile uint32_t* variable, uint32_t value);  /* old value */
   uint32_t nQVOXM100_atomicAnd32(volatile uint32_t* variable, uint32_t value); /* old value */

   uint64_t nQVOXM100_atomicLoad64(const volatile uint64_t* variable);
   void nQVOXM100_atomicStore64(volatile uint64_t* variable, uint64_t value);
   uint64_t nQVOXM100_atomicAdd64(volatile uint64_t* variable, uint64_t value);      /* new value */
   uint64_t nQVOXM100_atomicSubtract64(volatile uint64_t* variable, uint64_t value); /* new value */
   uint64_t nQVOXM100_atomicExchange64(volatile uint64_t* variable, uint64_t value); /* old value */
   uint64_t nQVOXM100_atomicCompareExchange64(volatile uint64_t* variable, uint64_t expected,
                                              uint64_t desired);

   void* nQVOXM100_atomicExchangePointer(void* volatile* variable, void* value); /* old value */
   void* nQVOXM100_atomicCompareExchangePointer(void* volatile* variable, void* expected,
                                                void* desired);

   /* Full memory barrier. */
   void nQVOXM100_memoryBarrier(void);

#ifdef __cplusplus
}
#endif

#endif
