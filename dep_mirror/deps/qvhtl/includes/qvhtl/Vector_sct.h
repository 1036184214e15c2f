// qvhtl::Vector_sct: a growable array of elements whose copy takes a status record and may
// fail (the rules are in Vector.h).

#ifndef QVHTL_VECTOR_SCT_H
#define QVHTL_VECTOR_SCT_H

#include <qvhtl/VectorBase.h>

namespace qvhtl
{

// Elements need a default constructor, a copy constructor T(const T&, tStatus&) that reports
// its failure in the record, and a member swap(T&) that cannot fail.
template <typename T, typename Alloc = bral::Allocator_sct<T>>
class Vector_sct : public VectorBase<T, Alloc>
{
   typedef VectorBase<T, Alloc> Base;

public:
   typedef typename Base::iterator iterator;
   typedef typename Base::const_iterator const_iterator;
   typedef typename Base::size_type size_type;

   Vector_sct() {}

   // Inserts n default elements at index pos (they become live elements at [pos, pos + n)).
   // In place, the later elements are moved by swapping; a reallocation copies the old
   // elements with the status and, if a copy fails, leaves the vector as it was.
   void insert_(size_type pos, size_type n, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(this->size_ <= this->capacity_);
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(pos <= this->size_);
      size_type newCapacity = 0;
      if (!this->capacityFor(n, newCapacity, status))
      {
         return;
      }

      Alloc alloc;
      T* const old = this->data_;
      const size_type oldSize = this->size_;
      if (newCapacity == this->capacity_)
      {
         if (n == 0)
         {
            return;
         }
         for (size_type k = oldSize; k < oldSize + n; ++k)
         {
            alloc.construct(&old[k]);
         }
         for (size_type j = oldSize; j > pos; --j)
         {
            old[j - 1].swap(old[j - 1 + n]);
         }
         this->size_ += n;
         return;
      }

      T* buffer = alloc.allocate(newCapacity, status);
      if (buffer == NULL)
      {
         return;
      }
      size_type built = 0;
      for (size_type j = 0; j < pos; ++j)
      {
         alloc.construct(&buffer[built++], old[j], status);
         if (status.isFatal())
         {
            discard(buffer, built, newCapacity);
            return;
         }
      }
      for (size_type k = 0; k < n; ++k)
      {
         alloc.construct(&buffer[built++]);
      }
      for (size_type j = pos; j < oldSize; ++j)
      {
         alloc.construct(&buffer[built++], old[j], status);
         if (status.isFatal())
         {
            discard(buffer, built, newCapacity);
            return;
         }
      }
      this->replaceBuffer(buffer, newCapacity);
      this->size_ += n;
   }

   // Inserts a copy of value before i: the value is copied (with the status) first, then
   // swapped into a default element made at the index. Returns end() when the status was
   // fatal on entry or the copy failed, else begin() + index.
   iterator insert(iterator i, const T& value, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(this->begin() <= i);
      QVSDBG_ASSERT(i <= this->end());
      QV_RETURN_VALUE_IF_FATAL(status, this->end());
      const size_type index = static_cast<size_type>(i - this->begin());
      Alloc alloc;
      T* temporary = alloc.allocate(1, status);
      if (temporary == NULL)
      {
         return this->end();
      }
      alloc.construct(temporary, value, status);
      if (status.isFatal())
      {
         alloc.destroy(temporary);
         alloc.deallocate(temporary, 1);
         return this->end();
      }
      insert_(index, 1, status);
      if (status.isNotFatal())
      {
         temporary->swap(this->data_[index]);
      }
      alloc.destroy(temporary);
      alloc.deallocate(temporary, 1);
      return this->begin() + index;
   }

   // Removes the element at i. Returns i.
   iterator erase(iterator i)
   {
      QVSDBG_ASSERT(this->begin() <= i);
      QVSDBG_ASSERT(i < this->end());
      return eraseRange(i, i + 1);
   }

   // Removes [first, last): the survivors are swapped down in order, the erased elements
   // collect at the tail and are destroyed there. Returns first.
   iterator erase(iterator first, iterator last)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(this->begin() <= first);
      QVSDBG_ASSERT(first <= this->end());
      QVSDBG_ASSERT(this->begin() <= last);
      QVSDBG_ASSERT(last <= this->end());
      return eraseRange(first, last);
   }

private:
   iterator eraseRange(iterator first, iterator last)
   {
      const size_type n = static_cast<size_type>(last - first);
      if (n == 0)
      {
         return first;
      }
      for (iterator p = last; p < this->end(); ++p)
      {
         (p - n)->swap(*p);
      }
      Base::destroyElements(this->end() - n, n);
      this->size_ -= n;
      return first;
   }

   // Undoes a failed reallocation: destroys the elements built so far, last first, and
   // frees the new buffer.
   static void discard(T* buffer, size_type built, size_type capacity)
   {
      Alloc alloc;
      while (built > 0)
      {
         alloc.destroy(&buffer[--built]);
      }
      alloc.deallocate(buffer, capacity);
   }
};

}  // namespace qvhtl

#endif  // QVHTL_VECTOR_SCT_H
