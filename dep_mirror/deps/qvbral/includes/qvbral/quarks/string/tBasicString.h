// The platform's own growable string. It takes no status record: a failed allocation, or a
// length that would overflow, sets a sticky failure flag in the string's allocator, after
// which every append is skipped. The status-taking wrappers turn the flag into kStatusMemoryFull.
// Buffers are exactly as large as asked (capacity + 1 for the terminating zero); a string
// made from no characters has no buffer. The buffer steps are those of tStringCore, shared with
// the container library's string.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/string/tStringCore.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

// Allocator of the platform string: kernel-heap buffers, null on failure, and a one-byte flag
// that records a failure until the owner clears it.
template <typename T>
class tAllocator
{
public:
   tAllocator() : _failed(false) {}

   // A buffer of n elements; null (and the flag set) when it cannot be had.
   T* allocate(uint64_t n)
   {
      if (n > UINT64_MAX / sizeof(T))
      {
         _failed = true;
         return NULL;
      }
      T* buffer = static_cast<T*>(nQVOXM100_malloc(static_cast<size_t>(n * sizeof(T))));
      if (buffer == NULL)
      {
         _failed = true;
      }
      return buffer;
   }

   void deallocate(T* buffer) { nQVOXM100_free(buffer); }

   bool hasFailed() const { return _failed; }
   void setFailed() { _failed = true; }
   void clearFailed() { _failed = false; }

private:
   bool _failed;
};

template <typename CharT, typename Alloc = tAllocator<CharT>>
class tBasicString : public tStringCore<CharT>
{
   typedef tStringCore<CharT> Core;

public:
   typedef typename Core::iterator iterator;
   typedef typename Core::size_type size_type;
   using Core::begin;
   using Core::capacity;
   using Core::end;
   using Core::length;
   using Core::npos;

   // Copies the allocator (and its flag). For n > 0 copies n characters of s; for n = 0 the
   // string stays without a buffer.
   tBasicString(const CharT* s, size_type n, const Alloc& allocator = Alloc())
       : Core(), _allocator(allocator)
   {
      QVSDBG_ASSERT(s != NULL);
      QVSDBG_ASSERT(n < npos);
      if (n == 0)
      {
         return;
      }
      reserve(n);
      if (this->_data != NULL && !_allocator.hasFailed())
      {
         this->assignInPlace(s, n);
      }
   }

   ~tBasicString()
   {
      if (this->_data != NULL)
      {
         _allocator.deallocate(this->_data);
      }
   }

   // Makes the capacity exactly n when it is smaller; no minimum, no growth factor.
   void reserve(size_type n)
   {
      if (n == npos)
      {
         _allocator.setFailed();
         return;
      }
      if (n <= this->_capacity)
      {
         return;
      }
      CharT* buffer = _allocator.allocate(n + 1);
      if (buffer == NULL)
      {
         return;
      }
      CharT* const old = this->adoptBuffer(buffer, n);
      if (old != NULL)
      {
         _allocator.deallocate(old);
      }
   }

   // Appends [first, last), which may be a part of this string. Skipped once the failure
   // flag is set.
   tBasicString& append(const CharT* first, const CharT* last)
   {
      QVSDBG_ASSERT(first <= last);
      const size_type n = static_cast<size_type>(last - first);
      if (this->_length > npos - n)
      {
         _allocator.setFailed();
         return *this;
      }
      const uintptr_t oldBuffer = reinterpret_cast<uintptr_t>(this->_data);
      if (this->_length + n != 0)
      {
         reserve(this->_length + n);
      }
      if (this->_data == NULL || _allocator.hasFailed())
      {
         return *this;
      }
      this->appendReserved(first, last, oldBuffer);
      return *this;
   }

   // Replaces the contents by the C string s. Contents that fit are copied in place;
   // otherwise a new string is made (with a fresh allocator) and swapped in, which clears
   // the failure flag, or the flag is set when that fails.
   tBasicString& assign(const CharT* s)
   {
      QVSDBG_ASSERT(s != NULL);
      const size_type n = Core::textLength(s);
      if (n == 0)
      {
         erase(0, npos);
         return *this;
      }
      if (n > this->_capacity)
      {
         tBasicString temporary(s, n, Alloc());
         if (!temporary._allocator.hasFailed())
         {
            this->swapFields(temporary);
            _allocator.clearFailed();
         }
         else
         {
            _allocator.setFailed();
         }
         return *this;
      }
      this->assignInPlace(s, n);
      return *this;
   }

   // Removes min(n, length - pos) characters at pos.
   tBasicString& erase(size_type pos, size_type n)
   {
      this->eraseChars(pos, n);
      return *this;
   }

   // Removes [first, last). Returns first.
   iterator erase(iterator first, iterator last)
   {
      this->eraseRange(first, last);
      return first;
   }

   // Appends the C string s, then reports kStatusMemoryFull when the failure flag is set.
   tBasicString& append(const CharT* s, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      QVSDBG_ASSERT(s != NULL);
      append(s, s + Core::textLength(s));
      if (_allocator.hasFailed())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
      return *this;
   }

   // Assigns the C string s, then reports kStatusMemoryFull when the failure flag is set.
   tBasicString& assign(const CharT* s, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      assign(s);
      if (_allocator.hasFailed())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
      return *this;
   }

   const Alloc& get_allocator() const { return _allocator; }

private:
   tBasicString(const tBasicString&) = delete;
   tBasicString& operator=(const tBasicString&) = delete;

   Alloc _allocator;
};

}  // namespace nQVBRAL000
