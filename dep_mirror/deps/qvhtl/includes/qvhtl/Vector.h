// Growable arrays that report failures through the status record.
//
// qvhtl::Vector holds elements whose copy takes no status record (pointers, integers, plain
// records, shared pointers). qvhtl::Vector_sct holds elements whose copy takes a status record
// and may fail; it moves elements only by swapping, so a move never allocates.
//
// Rules shared by both:
//  - An operation that takes a status record takes it last and does nothing when the record
//    is already fatal.
//  - Growth: an insertion that needs room for size + n elements allocates
//    max(capacity + capacity / 2, 8, size + n) elements. Reserving, constructing with a
//    count, constructing from a range and copying allocate exactly the count asked for.
//  - A count that overflows, or whose byte size does not fit in 64 bits, sets kStatusMemoryFull
//    without allocating. A failed allocation sets kStatusMemoryFull. Either way the container is
//    left exactly as it was (buffer, capacity, size and elements).
//  - Bounds and precondition violations are assertions, never status codes.

#ifndef QVHTL_VECTOR_H
#define QVHTL_VECTOR_H

#include <qvhtl/VectorBase.h>

namespace qvhtl
{

template <typename T, typename Alloc = bral::Allocator<T>>
class Vector : public VectorBase<T, Alloc>
{
   typedef VectorBase<T, Alloc> Base;

public:
   typedef typename Base::iterator iterator;
   typedef typename Base::const_iterator const_iterator;
   typedef typename Base::size_type size_type;

   Vector() {}

   // n value-initialised elements in a buffer of exactly n; empty on failure.
   Vector(size_type n, nQVBRALS100::tStatus& status)
   {
      if (status.isFatal() || n == 0 || !Alloc::checkCount(n, status))
      {
         return;
      }
      Alloc alloc;
      T* buffer = alloc.allocate(n, status);
      if (buffer == NULL)
      {
         return;
      }
      for (size_type k = 0; k < n; ++k)
      {
         alloc.construct(&buffer[k]);
      }
      this->data_ = buffer;
      this->capacity_ = n;
      this->size_ = n;
   }

   // Copies of [first, last) in a buffer of exactly last - first (none for an empty range).
   template <internal::RangeIterator It>
   Vector(It first, It last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(first <= last);
      QV_RETURN_IF_FATAL(status);
      const size_type n = internal::rangeLength(first, last);
      T* buffer = NULL;
      if (!copyRange(first, n, buffer, status))
      {
         return;
      }
      this->data_ = buffer;
      this->capacity_ = n;
      this->size_ = n;
   }

   // A buffer of other's capacity holding copies of other's elements; empty on failure.
   Vector(const Vector& other, nQVBRALS100::tStatus& status)
   {
      if (status.isFatal() || other.capacity_ == 0)
      {
         return;
      }
      Alloc alloc;
      T* buffer = alloc.allocate(other.capacity_, status);
      if (buffer == NULL)
      {
         return;
      }
      for (size_type k = 0; k < other.size_; ++k)
      {
         alloc.construct(&buffer[k], other.data_[k]);
      }
      this->data_ = buffer;
      this->capacity_ = other.capacity_;
      this->size_ = other.size_;
   }

   // Inserts [first, last) before index pos, keeping the order
   // old[0, pos) + range + old[pos, size). A range inside the vector is safe only when the
   // insertion reallocates; insert() takes care of that case.
   template <internal::RangeIterator It>
   void insert_(size_type pos, It first, It last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(this->size_ <= this->capacity_);
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(pos <= this->size_);
      const size_type n = internal::rangeLength(first, last);
      size_type newCapacity = 0;
      if (!this->capacityFor(n, newCapacity, status))
      {
         return;
      }

      Alloc alloc;
      T* const old = this->data_;
      const size_type oldSize = this->size_;
      if (newCapacity > this->capacity_)
      {
         T* buffer = alloc.allocate(newCapacity, status);
         if (buffer == NULL)
         {
            return;
         }
         size_type k = 0;
         for (size_type j = 0; j < pos; ++j, ++k)
         {
            alloc.construct(&buffer[k], old[j]);
         }
         for (; first != last; ++first, ++k)
         {
            alloc.construct(&buffer[k], *first);
         }
         for (size_type j = pos; j < oldSize; ++j, ++k)
         {
            alloc.construct(&buffer[k], old[j]);
         }
         // The range has been read; only now may the old buffer go.
         this->replaceBuffer(buffer, newCapacity);
      }
      else if (n != 0)
      {
         // Move the tail n places up, last element first.
         for (size_type j = oldSize; j > pos; --j)
         {
            const size_type from = j - 1;
            const size_type to = from + n;
            if (to >= oldSize)
            {
               alloc.construct(&old[to], old[from]);
            }
            else
            {
               old[to] = old[from];
            }
         }
         // Fill the gap.
         for (size_type k = pos; k < pos + n; ++k, ++first)
         {
            if (k >= oldSize)
            {
               alloc.construct(&old[k], *first);
            }
            else
            {
               old[k] = *first;
            }
         }
         QVSDBG_ASSERT(first == last);
      }
      this->size_ += n;
   }

   // Inserts one copy of value before i. Returns the position of the new element (of i in
   // the unchanged vector when nothing was inserted).
   iterator insert(iterator i, const T& value, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(this->begin() <= i);
      QVSDBG_ASSERT(i <= this->end());
      const size_type index = static_cast<size_type>(i - this->begin());
      if (status.isNotFatal() && isLiveElement(&value))
      {
         // The value would move under the shifting of the tail; insert a copy of it.
         const T copy(value);
         insert_(index, &copy, &copy + 1, status);
      }
      else
      {
         insert_(index, &value, &value + 1, status);
      }
      return this->begin() + index;
   }

   // Inserts [first, last) before i. A range inside the vector's own elements is copied
   // aside first. Returns the position of the first inserted element.
   template <internal::RangeIterator It>
   iterator insert(iterator i, It first, It last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(this->begin() <= i);
      QVSDBG_ASSERT(i <= this->end());
      const size_type index = static_cast<size_type>(i - this->begin());
      if constexpr (IsOwnPointer<It>::value)
      {
         QVSDBG_ASSERT(first >= this->end() || last <= this->begin() ||
                       ((this->begin() <= first) && (first < this->end()) &&
                        (this->begin() < last) && (last <= this->end())));
         if (!(first >= this->end() || last <= this->begin()))
         {
            Vector temporary(first, last, status);
            insert_(index, temporary.begin(), temporary.end(), status);
            return this->begin() + index;
         }
      }
      insert_(index, first, last, status);
      return this->begin() + index;
   }

   // Inserts n copies of value before i. Returns the position of the first of them.
   iterator insert(iterator i, size_type n, const T& value, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(this->begin() <= i);
      const size_type index = static_cast<size_type>(i - this->begin());
      if (status.isNotFatal() && isLiveElement(&value))
      {
         const T copy(value);
         insert_(index, CountingIterator<T>(0, &copy), CountingIterator<T>(n, &copy), status);
      }
      else
      {
         insert_(index, CountingIterator<T>(0, &value), CountingIterator<T>(n, &value), status);
      }
      return this->begin() + index;
   }

   void append(const T& value, nQVBRALS100::tStatus& status) { insert(this->end(), value, status); }

   // Replaces the contents with [first, last). The range lies wholly outside the live
   // elements or wholly inside them (then that part becomes the contents).
   template <internal::RangeIterator It>
   void assign(It first, It last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(first <= last);
      bool outside = true;
      if constexpr (IsOwnPointer<It>::value)
      {
         QVSDBG_ASSERT(first >= this->end() || last <= this->begin() ||
                       ((this->begin() <= first) && (first < this->end()) &&
                        (this->begin() < last) && (last <= this->end())));
         outside = first >= this->end() || first < this->begin();
      }
      QV_RETURN_IF_FATAL(status);
      const size_type n = internal::rangeLength(first, last);
      if (n <= this->capacity_ && outside)
      {
         this->clear();
         insert_(0, first, last, status);
         return;
      }
      T* buffer = NULL;
      if (!copyRange(first, n, buffer, status))
      {
         return;
      }
      this->replaceBuffer(buffer, n);
      this->size_ = n;
   }

   // Makes the capacity at least n; a larger buffer holds exactly n elements.
   void reserve(size_type n, nQVBRALS100::tStatus& status)
   {
      if (status.isFatal() || n <= this->capacity_ || !Alloc::checkCount(n, status))
      {
         return;
      }
      Alloc alloc;
      T* buffer = alloc.allocate(n, status);
      if (buffer == NULL)
      {
         return;
      }
      for (size_type k = 0; k < this->size_; ++k)
      {
         alloc.construct(&buffer[k], this->data_[k]);
      }
      this->replaceBuffer(buffer, n);
   }

   // Grows with value-initialised elements or erases the tail from index n.
   void resize(size_type n, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (n > this->size_)
      {
         const T value{};
         insert_(this->size_, CountingIterator<T>(0, &value),
                 CountingIterator<T>(n - this->size_, &value), status);
      }
      else
      {
         erase(this->begin() + n, this->end());
      }
   }

   // Removes the element at i; the later elements move down by one.
   iterator erase(iterator i)
   {
      QVSDBG_ASSERT(this->begin() <= i);
      QVSDBG_ASSERT(i < this->end());
      for (iterator p = i + 1; p < this->end(); ++p)
      {
         *(p - 1) = *p;
      }
      this->pop_back();
      return i;
   }

   // Removes [first, last); the tail moves down. Returns first.
   iterator erase(iterator first, iterator last)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(this->begin() <= first);
      QVSDBG_ASSERT(first <= this->end());
      QVSDBG_ASSERT(this->begin() <= last);
      QVSDBG_ASSERT(last <= this->end());
      const size_type n = static_cast<size_type>(last - first);
      if (n == 0)
      {
         return first;
      }
      for (iterator p = last; p < this->end(); ++p)
      {
         *(p - n) = *p;
      }
      Base::destroyElements(this->end() - n, n);
      this->size_ -= n;
      return first;
   }

private:
   // Pointers to the element type itself may point into the vector.
   template <typename It>
   struct IsOwnPointer
   {
      static constexpr bool value =
          std::is_pointer<It>::value &&
          std::is_same<typename std::remove_cv<typename std::remove_pointer<It>::type>::type,
                       T>::value;
   };

   bool isLiveElement(const T* p) const
   {
      return this->data_ <= p && p < this->data_ + this->size_;
   }

   // Copies n elements from first into a new buffer of exactly n (null for n = 0). Answers
   // false when the status is fatal afterwards.
   template <typename It>
   static bool copyRange(It first, size_type n, T*& buffer, nQVBRALS100::tStatus& status)
   {
      buffer = NULL;
      if (!Alloc::checkCount(n, status))
      {
         return false;
      }
      Alloc alloc;
      buffer = alloc.allocate(n, status);
      QV_RETURN_VALUE_IF_FATAL(status, false);
      for (size_type k = 0; k < n; ++k, ++first)
      {
         alloc.construct(&buffer[k], *first);
      }
      return true;
   }
};

}  // namespace qvhtl

#include <qvhtl/Vector_sct.h>

#endif  // QVHTL_VECTOR_H
