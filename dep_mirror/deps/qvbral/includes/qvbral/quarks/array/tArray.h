// Array of fixed capacity, embedded by value in its owner. It never allocates and takes no
// status: an owner checks for room itself (size() < max_size()) before inserting; inserting
// into a full array, like any position outside the live elements, is an assertion.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

template <typename T, uint64_t N>
class tArray
{
public:
   typedef T value_type;
   typedef T* iterator;
   typedef const T* const_iterator;
   typedef uint64_t size_type;

   static constexpr size_type kMaxSize = N;

   tArray() : _elements(), _size(0) {}

   // Zeroes the n slots past the live elements and moves [pos, size) n places up, last
   // first. The size is left to the caller.
   void _insert(size_type pos, size_type n)
   {
      QVSDBG_ASSERT_TEXT(_size + n <= kMaxSize, "ASSERT(_size+n <= kMaxSize)");
      QVSDBG_ASSERT(pos <= _size);
      for (size_type k = _size; k < _size + n; ++k)
      {
         _elements[k] = T();
      }
      if (n == 0)
      {
         return;
      }
      for (size_type j = _size; j > pos; --j)
      {
         _elements[j - 1 + n] = _elements[j - 1];
      }
   }

   // Inserts value before i. Returns the position of the new element.
   iterator insert(iterator i, const T& value)
   {
      QVSDBG_ASSERT(begin() <= i);
      QVSDBG_ASSERT(i <= end());
      const size_type index = static_cast<size_type>(i - begin());
      const T copy(value);  // value may be one of the elements that move
      _insert(index, 1);
      _elements[index] = copy;
      ++_size;
      return begin() + index;
   }

   // Removes the element at i; the later elements move down. Returns i.
   iterator erase(iterator i)
   {
      QVSDBG_ASSERT(begin() <= i);
      QVSDBG_ASSERT(i < end());
      return eraseRange(i, i + 1);
   }

   // Removes [first, last). Returns first.
   iterator erase(iterator first, iterator last)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(begin() <= first);
      QVSDBG_ASSERT(first <= end());
      QVSDBG_ASSERT(begin() <= last);
      QVSDBG_ASSERT(last <= end());
      return eraseRange(first, last);
   }

   iterator begin() { return _elements; }
   iterator end() { return _elements + _size; }
   const_iterator begin() const { return _elements; }
   const_iterator end() const { return _elements + _size; }
   size_type size() const { return _size; }
   static constexpr size_type max_size() { return kMaxSize; }

private:
   iterator eraseRange(iterator first, iterator last)
   {
      const size_type n = static_cast<size_type>(last - first);
      for (iterator p = last; p < end(); ++p)
      {
         *(p - n) = *p;
      }
      _size -= n;
      return first;
   }

   T _elements[N];
   uint64_t _size;
};

}  // namespace nQVBRAL000
