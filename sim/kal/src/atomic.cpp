// Stand-in atomic operations (sequentially consistent).

#include <qvoxm/atomic.h>

// Each call maps to one compiler builtin in sequentially consistent order, so the operations of
// all threads fall into a single total order. Nothing is kept between calls; the caller owns the
// variable. The result differs by family: add, subtract, increment and decrement return the new
// value, while exchange, compare-exchange, OR and AND return the value from before.
extern "C"
{
   uint32_t nQVOXM100_atomicLoad32(const volatile uint32_t* variable)
   {
      return __atomic_load_n(variable, __ATOMIC_SEQ_CST);
   }

   void nQVOXM100_atomicStore32(volatile uint32_t* variable, uint32_t value)
   {
      __atomic_store_n(variable, value, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicAdd32(volatile uint32_t* variable, uint32_t value)
   {
      return __atomic_add_fetch(variable, value, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicSubtract32(volatile uint32_t* variable, uint32_t value)
   {
      return __atomic_sub_fetch(variable, value, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicIncrement32(volatile uint32_t* variable)
   {
      return __atomic_add_fetch(variable, 1u, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicDecrement32(volatile uint32_t* variable)
   {
      // Of several threads dropping a count, just one sees 0: from 2, two calls return 1 and 0.
      // Decrementing 0 wraps to 0xFFFFFFFF.
      return __atomic_sub_fetch(variable, 1u, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicExchange32(volatile uint32_t* variable, uint32_t value)
   {
      return __atomic_exchange_n(variable, value, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicCompareExchange32(volatile uint32_t* variable, uint32_t expected,
                                              uint32_t desired)
   {
      // On a mismatch the builtin writes the value it found into the local expected; on a match
      // expected already equals it. With 5 stored, expecting 5 or 4 returns 5 either way, and the
      // caller detects success by comparing. The strong form (false) matters: a spurious failure
      // would return the expected value and look like success.
      __atomic_compare_exchange_n(variable, &expected, desired, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST);
      return expected;
   }

   uint32_t nQVOXM100_atomicOr32(volatile uint32_t* variable, uint32_t value)
   {
      // The old value tells a caller whether it set the bit: OR of 2 into 1 stores 3 and returns
      // 1.
      return __atomic_fetch_or(variable, value, __ATOMIC_SEQ_CST);
   }

   uint32_t nQVOXM100_atomicAnd32(volatile uint32_t* variable, uint32_t value)
   {
      return __atomic_fetch_and(variable, value, __ATOMIC_SEQ_CST);
   }

   uint64_t nQVOXM100_atomicLoad64(const volatile uint64_t* variable)
   {
      return __atomic_load_n(variable, __ATOMIC_SEQ_CST);
   }

   void nQVOXM100_atomicStore64(volatile uint64_t* variable, uint64_t value)
   {
      __atomic_store_n(variable, value, __ATOMIC_SEQ_CST);
   }

   uint64_t nQVOXM100_atomicAdd64(volatile uint64_t* variable, uint64_t value)
   {
      return __atomic_add_fetch(variable, value, __ATOMIC_SEQ_CST);
   }

   uint64_t nQVOXM100_atomicSubtract64(volatile uint64_t* variable, uint64_t value)
   {
      return __atomic_sub_fetch(variable, value, __ATOMIC_SEQ_CST);
   }

   uint64_t nQVOXM100_atomicExchange64(volatile uint64_t* variable, uint64_t value)
   {
      return __atomic_exchange_n(variable, value, __ATOMIC_SEQ_CST);
   }

   uint64_t nQVOXM100_atomicCompareExchange64(volatile uint64_t* variable, uint64_t expected,
                                              uint64_t desired)
   {
      __atomic_compare_exchange_n(variable, &expected, desired, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST);
      return expected;
   }

   void* nQVOXM100_atomicExchangePointer(void* volatile* variable, void* value)
   {
      return __atomic_exchange_n(variable, value, __ATOMIC_SEQ_CST);
   }

   void* nQVOXM100_atomicCompareExchangePointer(void* volatile* variable, void* expected,
                                                void* desired)
   {
      // Compares addresses alone, so a pointer that was replaced and then put back still matches.
      __atomic_compare_exchange_n(variable, &expected, desired, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST);
      return expected;
   }

   void nQVOXM100_memoryBarrier(void)
   {
      __atomic_thread_fence(__ATOMIC_SEQ_CST);
   }

}  // extern "C"
