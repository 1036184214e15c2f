// The platform's own growable string. It takes no status record: a failed allocation, or a
// length that would overflow, sets a sticky failure flag in the string's allocator, after
// which every append is skipped. The status-taking wrappers turn the flag into kStatusMemoryFull.
// Buffers are exactly as large as asked (capacity + 1 for the terminating zero); a string
// made from no characters has no buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>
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
class tBasicString
{
public:
   typedef CharT value_type;
   typedef CharT* iterator;
   typedef const CharT* const_iterator;
   typedef uint64_t size_type;

   static constexpr size_type npos = UINT64_MAX;

   // Copies the allocator (and its flag). For n > 0 copies n characters of s; for n = 0 the
   // string stays without a buffer.
   tBasicString(const CharT* s, size_type n, const Alloc& allocator = Alloc())
       : _data(NULL), _capacity(0), _length(0), _allocator(allocator)
   {
      QVSDBG_ASSERT(s != NULL);
      QVSDBG_ASSERT(n < npos);
      if (n == 0)
      {
         return;
      }
      reserve(n);
      if (_data != NULL && !_allocator.hasFailed())
      {
         copyChars(_data, s, n);
         _data[n] = CharT();
         _length = n;
      }
   }

   ~tBasicString()
   {
      if (_data != NULL)
      {
         _allocator.deallocate(_data);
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
      if (n <= _capacity)
      {
         return;
      }
      CharT* buffer = _allocator.allocate(n + 1);
      if (buffer == NULL)
      {
         return;
      }
      copyChars(buffer, _data, _length);
      buffer[_length] = CharT();
      if (_data != NULL)
      {
         _allocator.deallocate(_data);
      }
      _data = buffer;
      _capacity = n;
   }

   // Appends [first, last), which may be a part of this string. Skipped once the failure
   // flag is set.
   tBasicString& append(const CharT* first, const CharT* last)
   {
      QVSDBG_ASSERT(first <= last);
      const size_type n = static_cast<size_type>(last - first);
      if (_length > npos - n)
      {
         _allocator.setFailed();
         return *this;
      }
      const uintptr_t oldBuffer = reinterpret_cast<uintptr_t>(_data);
      if (_length + n != 0)
      {
         reserve(_length + n);
      }
      if (_data == NULL || _allocator.hasFailed())
      {
         return *this;
      }
      const uintptr_t firstAddress = reinterpret_cast<uintptr_t>(first);
      if (oldBuffer != 0 && oldBuffer <= firstAddress &&
          firstAddress <= oldBuffer + _length * sizeof(CharT))
      {
         QVSDBG_ASSERT_TEXT(
             reinterpret_cast<uintptr_t>(last) <= oldBuffer + _length * sizeof(CharT),
             "ASSERT(last <= (oldBuffer + length()))");
         first = _data + (firstAddress - oldBuffer) / sizeof(CharT);
      }
      copyChars(_data + _length, first, n);
      _length += n;
      _data[_length] = CharT();
      return *this;
   }

   // Replaces the contents by the C string s. Contents that fit are copied in place;
   // otherwise a new string is made (with a fresh allocator) and swapped in, which clears
   // the failure flag, or the flag is set when that fails.
   tBasicString& assign(const CharT* s)
   {
      QVSDBG_ASSERT(s != NULL);
      const size_type n = textLength(s);
      if (n == 0)
      {
         erase(0, npos);
         return *this;
      }
      if (n > _capacity)
      {
         tBasicString temporary(s, n, Alloc());
         if (!temporary._allocator.hasFailed())
         {
            swapBuffers(temporary);
            _allocator.clearFailed();
         }
         else
         {
            _allocator.setFailed();
         }
         return *this;
      }
      copyChars(_data, s, n);
      _data[n] = CharT();
      _length = n;
      return *this;
   }

   // Removes min(n, length - pos) characters at pos.
   tBasicString& erase(size_type pos, size_type n)
   {
      QVSDBG_ASSERT(pos <= length());
      const size_type available = _length - pos;
      const size_type count = n < available ? n : available;
      if (count != 0)
      {
         copyChars(_data + pos, _data + pos + count, _length - pos - count);
         _length -= count;
         _data[_length] = CharT();
      }
      return *this;
   }

   // Removes [first, last). Returns first.
   iterator erase(iterator first, iterator last)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(begin() <= first);
      QVSDBG_ASSERT(first <= end());
      QVSDBG_ASSERT(begin() <= last);
      QVSDBG_ASSERT(last <= end());
      erase(static_cast<size_type>(first - begin()), static_cast<size_type>(last - first));
      return first;
   }

   // Appends the C string s, then reports kStatusMemoryFull when the failure flag is set.
   tBasicString& append(const CharT* s, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      QVSDBG_ASSERT(s != NULL);
      append(s, s + textLength(s));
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

   size_type length() const { return _length; }
   size_type capacity() const { return _capacity; }
   iterator begin() { return _data; }
   iterator end() { return _data + _length; }
   const_iterator begin() const { return _data; }
   const_iterator end() const { return _data + _length; }
   const Alloc& get_allocator() const { return _allocator; }

private:
   tBasicString(const tBasicString&) = delete;
   tBasicString& operator=(const tBasicString&) = delete;

   static size_type textLength(const CharT* s)
   {
      size_type n = 0;
      while (s[n] != CharT())
      {
         ++n;
      }
      return n;
   }

   // Copies n characters; the ranges may overlap.
   static void copyChars(CharT* destination, const CharT* source, size_type n)
   {
      if (n != 0)
      {
         __builtin_memmove(destination, source, n * sizeof(CharT));
      }
   }

   // Exchanges buffer, capacity and length (not the allocators).
   void swapBuffers(tBasicString& other)
   {
      CharT* const data = _data;
      const size_type capacity = _capacity;
      const size_type length = _length;
      _data = other._data;
      _capacity = other._capacity;
      _length = other._length;
      other._data = data;
      other._capacity = capacity;
      other._length = length;
   }

   CharT* _data;
   uint64_t _capacity;
   uint64_t _length;
   Alloc _allocator;
};

}  // namespace nQVBRAL000
