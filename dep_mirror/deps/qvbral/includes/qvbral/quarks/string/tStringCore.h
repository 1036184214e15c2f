// What the two growable strings share (the platform string nQVBRAL000::tBasicString and the
// container library's qvhtl::BasicString): the buffer, its capacity and the length, in that
// order, and every step that does not allocate - moving the characters into a new buffer,
// appending behind the characters (a fragment of the string itself included), replacing them in
// place, erasing, swapping and the accessors. The strings add their own allocation and failure
// reporting around these steps.
//
// A buffer holds capacity + 1 characters: the characters in use, then a terminating zero, so
// begin() can be passed on as a C string. A string without a buffer has capacity and length 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

template <typename CharT>
class tStringCore
{
public:
   typedef CharT value_type;
   typedef CharT* iterator;
   typedef const CharT* const_iterator;
   typedef uint64_t size_type;

   static constexpr size_type npos = UINT64_MAX;

   size_type length() const { return _length; }
   size_type capacity() const { return _capacity; }
   iterator begin() { return _data; }
   iterator end() { return _data + _length; }
   const_iterator begin() const { return _data; }
   const_iterator end() const { return _data + _length; }

protected:
   tStringCore() : _data(NULL), _capacity(0), _length(0) {}
   ~tStringCore() {}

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

   // min(n, length - pos).
   size_type clampCount(size_type pos, size_type n) const
   {
      const size_type available = _length - pos;
      return n < available ? n : available;
   }

   // Takes a new buffer of newCapacity + 1 characters: moves the characters and the terminator
   // into it and hands the old buffer (null when there was none) back for its owner to free.
   [[nodiscard]] CharT* adoptBuffer(CharT* buffer, size_type newCapacity)
   {
      copyChars(buffer, _data, _length);
      buffer[_length] = CharT();
      CharT* const old = _data;
      _data = buffer;
      _capacity = newCapacity;
      return old;
   }

   // Appends [first, last) once the buffer holds room for them; oldBuffer is the buffer before
   // that room was made. A range inside the old buffer's characters (up to and including the
   // terminator) is re-based onto the current buffer, so a string can append a fragment of itself.
   void appendReserved(const CharT* first, const CharT* last, uintptr_t oldBuffer)
   {
      const size_type n = static_cast<size_type>(last - first);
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
   }

   // Replaces the characters by n characters of s that fit the buffer (n not 0).
   void assignInPlace(const CharT* s, size_type n)
   {
      copyChars(_data, s, n);
      _data[n] = CharT();
      _length = n;
   }

   // Removes min(n, length - pos) characters at pos.
   void eraseChars(size_type pos, size_type n)
   {
      QVSDBG_ASSERT(pos <= length());
      const size_type count = clampCount(pos, n);
      if (count != 0)
      {
         copyChars(_data + pos, _data + pos + count, _length - pos - count);
         _length -= count;
         _data[_length] = CharT();
      }
   }

   // Removes [first, last).
   void eraseRange(iterator first, iterator last)
   {
      QVSDBG_ASSERT(first <= last);
      QVSDBG_ASSERT(begin() <= first);
      QVSDBG_ASSERT(first <= end());
      QVSDBG_ASSERT(begin() <= last);
      QVSDBG_ASSERT(last <= end());
      eraseChars(static_cast<size_type>(first - begin()), static_cast<size_type>(last - first));
   }

   // Exchanges buffer, capacity and length.
   void swapFields(tStringCore& other)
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

private:
   tStringCore(const tStringCore&) = delete;
   tStringCore& operator=(const tStringCore&) = delete;
};

}  // namespace nQVBRAL000
