// Allocators of the container library: element buffers from the kernel heap, without the
// allocation header of the object operators.
//
// qvhtl::bral::Allocator serves containers whose element copy takes no status record;
// qvhtl::bral::Allocator_sct serves those whose element copy takes one (and may fail). Both refuse,
// with kStatusMemoryFull in the status record, any count whose byte size does not fit in 64 bits
// and any element count that overflows, before the kernel heap is asked.

#ifndef QVHTL_BRAL_ALLOCATOR_H
#define QVHTL_BRAL_ALLOCATOR_H

#include <stddef.h>
#include <stdint.h>
#include <new>

#include <qvhtl/internal/Platform.h>

namespace qvhtl
{
namespace bral
{

template <typename T>
class AllocatorBase
{
public:
   typedef T value_type;
   typedef uint64_t size_type;

   // The largest element count whose byte size fits in 64 bits (no limit for one-byte
   // elements).
   static constexpr size_type max_size() { return UINT64_MAX / sizeof(T); }

   // sum = a + b; on overflow sets kStatusMemoryFull and answers false.
   static bool checkedAdd(size_type a, size_type b, size_type& sum, nQVBRALS100::tStatus& status)
   {
      if (a > UINT64_MAX - b)
      {
         internal::setOutOfMemory(status, __FILE__, __LINE__);
         return false;
      }
      sum = a + b;
      return true;
   }

   // Answers false, with kStatusMemoryFull set, when n elements would not fit in 64 bits of bytes.
   static bool checkCount(size_type n, nQVBRALS100::tStatus& status)
   {
      if (n > max_size())
      {
         internal::setOutOfMemory(status, __FILE__, __LINE__);
         return false;
      }
      return true;
   }

   // A buffer for exactly n elements, none constructed. n must be checked with checkCount
   // first. Answers null with kStatusMemoryFull when the heap has no room, and null without
   // allocating when the status is fatal or n is 0.
   T* allocate(size_type n, nQVBRALS100::tStatus& status)
   {
      if (n == 0 || status.isFatal())
      {
         return NULL;
      }
      return static_cast<T*>(internal::allocateRaw(n * sizeof(T), status));
   }

   void deallocate(T* p, size_type n)
   {
      (void)n;
      internal::freeRaw(p);
   }

   void destroy(T* p) { p->~T(); }
};

// Allocator for elements copied without a status record.
template <typename T>
class Allocator : public AllocatorBase<T>
{
public:
   void construct(T* p) { new (static_cast<void*>(p)) T(); }
   void construct(T* p, const T& value) { new (static_cast<void*>(p)) T(value); }
};

// Allocator for elements whose copy takes a status record: T(const T&, tStatus&).
template <typename T>
class Allocator_sct : public AllocatorBase<T>
{
public:
   void construct(T* p) { new (static_cast<void*>(p)) T(); }
   void construct(T* p, const T& value, nQVBRALS100::tStatus& status)
   {
      new (static_cast<void*>(p)) T(value, status);
   }
};

}  // namespace bral
}  // namespace qvhtl

#endif  // QVHTL_BRAL_ALLOCATOR_H
