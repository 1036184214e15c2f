// The storage and growth shared by qvhtl::Vector and qvhtl::Vector_sct (see Vector.h for the
// rules both follow).

#ifndef QVHTL_VECTORBASE_H
#define QVHTL_VECTORBASE_H

#include <stddef.h>
#include <stdint.h>
#include <type_traits>

#include <qvhtl/CountingIterator.h>
#include <qvhtl/bral/Allocator.h>
#include <qvhtl/internal/Platform.h>

namespace qvhtl
{

template <typename T, typename Alloc>
class VectorBase
{
public:
   typedef T value_type;
   typedef T* iterator;
   typedef const T* const_iterator;
   typedef uint64_t size_type;

   iterator begin() { return data_; }
   iterator end() { return data_ + size_; }
   const_iterator begin() const { return data_; }
   const_iterator end() const { return data_ + size_; }

   size_type size() const { return size_; }
   size_type capacity() const { return capacity_; }
   bool empty() const { return size_ == 0; }

   T& operator[](size_type n)
   {
      QVSDBG_ASSERT(n < size_);
      return data_[n];
   }
   const T& operator[](size_type n) const
   {
      QVSDBG_ASSERT(n < size_);
      return data_[n];
   }

   // The last element.
   T& back()
   {
      QVSDBG_ASSERT(!empty());
      return data_[size_ - 1];
   }
   const T& back() const
   {
      QVSDBG_ASSERT(!empty());
      return data_[size_ - 1];
   }

   // Destroys the last element.
   void pop_back()
   {
      QVSDBG_ASSERT(!empty());
      Alloc().destroy(&data_[size_ - 1]);
      --size_;
   }

   // Destroys the elements and keeps the buffer.
   void clear()
   {
      destroyElements(data_, size_);
      size_ = 0;
   }

protected:
   VectorBase() : capacity_(0), size_(0), data_(NULL) {}

   ~VectorBase()
   {
      clear();
      if (data_ != NULL)
      {
         Alloc().deallocate(data_, capacity_);
         data_ = NULL;
      }
      capacity_ = 0;
   }

   static void destroyElements(T* elements, size_type count)
   {
      Alloc alloc;
      for (size_type k = 0; k < count; ++k)
      {
         alloc.destroy(&elements[k]);
      }
   }

   // The capacity needed to hold n more elements: the current one when they fit, else the growth
   // rule. Answers false with kStatusMemoryFull when size + n overflows or the new capacity has no
   // 64-bit byte size.
   bool capacityFor(size_type n, size_type& newCapacity, nQVBRALS100::tStatus& status) const
   {
      size_type needed = 0;
      if (!Alloc::checkedAdd(size_, n, needed, status))
      {
         return false;
      }
      if (needed <= capacity_)
      {
         newCapacity = capacity_;
         return true;
      }
      size_type grown = capacity_ + capacity_ / 2;
      if (grown < capacity_)
      {
         grown = 0;  // the grown value overflowed; it does not count
      }
      size_type result = needed;
      if (result < grown)
      {
         result = grown;
      }
      if (result < kMinimumGrowth)
      {
         result = kMinimumGrowth;
      }
      if (!Alloc::checkCount(result, status))
      {
         return false;
      }
      newCapacity = result;
      return true;
   }

   // Destroys the live elements, frees the buffer and installs a new one. size_ is left to
   // the caller.
   void replaceBuffer(T* buffer, size_type capacity)
   {
      destroyElements(data_, size_);
      if (data_ != NULL)
      {
         Alloc().deallocate(data_, capacity_);
      }
      data_ = buffer;
      capacity_ = capacity;
   }

   static constexpr size_type kMinimumGrowth = 8;

   uint64_t capacity_;
   uint64_t size_;
   T* data_;

private:
   VectorBase(const VectorBase&) = delete;
   VectorBase& operator=(const VectorBase&) = delete;
};

}  // namespace qvhtl

#endif  // QVHTL_VECTORBASE_H
