// Growable character string of the container library.
//
// Every allocating operation takes a status record last, does nothing when it is already
// fatal, and reports kStatusMemoryFull when memory is not available (the string then keeps its old
// buffer and contents). A buffer holds capacity + 1 characters: the characters in use, then a
// terminating zero, so begin() can be passed on as a C string. The smallest buffer holds 127
// characters; a growing buffer grows by half its capacity. Characters compare as signed.
// Null pointers, positions past the length and inverted ranges are assertions. The buffer steps
// are those of nQVBRAL000::tStringCore, shared with the platform string.

#ifndef QVHTL_BASICSTRING_H
#define QVHTL_BASICSTRING_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <qvbral/quarks/string/tStringCore.h>
#include <qvhtl/bral/Allocator.h>
#include <qvhtl/internal/Platform.h>

namespace qvhtl
{

template <typename CharT>
struct CharTraits;

template <>
struct CharTraits<char>
{
   typedef char char_type;

   static uint64_t length(const char* s) { return __builtin_strlen(s); }
   // Ranges may overlap.
   static void move(char* destination, const char* source, uint64_t n)
   {
      if (n != 0)
      {
         __builtin_memmove(destination, source, n);
      }
   }
   // Signed comparison of two characters.
   static bool lt(char a, char b)
   {
      return static_cast<signed char>(a) < static_cast<signed char>(b);
   }
};

template <typename CharT = char, typename Traits = CharTraits<CharT>,
          typename Alloc = bral::Allocator<CharT>>
class BasicString : public nQVBRAL000::tStringCore<CharT>
{
   typedef nQVBRAL000::tStringCore<CharT> Core;

public:
   typedef typename Core::iterator iterator;
   typedef typename Core::size_type size_type;
   using Core::begin;
   using Core::capacity;
   using Core::end;
   using Core::length;
   using Core::npos;

   // The smallest capacity of a buffer.
   static constexpr size_type kMinimumCapacity = 127;

   // No buffer, length 0.
   BasicString() : Core() {}

   // A copy of the C string s; an empty s still gets a buffer.
   BasicString(const CharT* s, nQVBRALS100::tStatus& status, const Alloc& alloc = Alloc()) : Core()
   {
      (void)alloc;
      QVSDBG_ASSERT(s != NULL);
      initialize(s, Traits::length(s), status);
   }

   // A copy of n characters of s.
   BasicString(const CharT* s, size_type n, nQVBRALS100::tStatus& status,
               const Alloc& alloc = Alloc())
       : Core()
   {
      (void)alloc;
      QVSDBG_ASSERT(s != NULL);
      QVSDBG_ASSERT(n < npos);
      initialize(s, n, status);
   }

   // A copy of other; on failure this string stays without a buffer.
   BasicString(const BasicString& other, nQVBRALS100::tStatus& status, const Alloc& alloc = Alloc())
       : Core()
   {
      (void)alloc;
      BasicString temporary;
      temporary.reserve(other._length, status);
      QV_RETURN_IF_FATAL(status);
      temporary.assignCopy(other._data, other._length);
      swap(temporary);
   }

   ~BasicString()
   {
      if (this->_data != NULL)
      {
         Alloc().deallocate(this->_data, this->_capacity + 1);
      }
   }

   // Exchanges the buffers, capacities and lengths of the two strings.
   void swap(BasicString& other) { this->swapFields(other); }

   // Makes room for n characters. A string without a buffer always allocates, even for
   // n = 0; a new buffer holds at least 127 characters and at least one and a half times
   // the old capacity.
   void reserve(size_type n, nQVBRALS100::tStatus& status)
   {
      const size_type capacity = this->_capacity;
      if (capacity >= n && capacity != 0)
      {
         return;
      }
      size_type newCapacity = n > kMinimumCapacity ? n : kMinimumCapacity;
      const size_type grown = capacity + capacity / 2;
      if (grown > capacity && grown > newCapacity)
      {
         newCapacity = grown;
      }
      size_type bytes = 0;
      if (!Alloc::checkedAdd(newCapacity, 1, bytes, status))
      {
         return;  // no room for the terminator
      }
      if (status.isFatal() || !Alloc::checkCount(bytes, status))
      {
         return;
      }
      Alloc alloc;
      CharT* buffer = alloc.allocate(bytes, status);
      if (buffer == NULL)
      {
         return;
      }
      CharT* const old = this->adoptBuffer(buffer, newCapacity);
      if (old != NULL)
      {
         alloc.deallocate(old, capacity + 1);
      }
   }

   // Appends [first, last). The range may be a part of this string itself.
   BasicString& append(const CharT* first, const CharT* last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(first <= last);
      const size_type n = static_cast<size_type>(last - first);
      size_type newLength = 0;
      if (!Alloc::checkedAdd(this->_length, n, newLength, status))
      {
         return *this;
      }
      const uintptr_t oldBuffer = reinterpret_cast<uintptr_t>(this->_data);
      reserve(newLength, status);
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      this->appendReserved(first, last, oldBuffer);
      return *this;
   }

   // Appends the C string s.
   BasicString& append(const CharT* s, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(s != NULL);
      return append(s, s + Traits::length(s), status);
   }

   // Replaces the contents by n characters of s. Contents that fit stay in the buffer;
   // otherwise a new buffer of exactly n (at least 127) characters replaces it.
   BasicString& assign(const CharT* s, size_type n, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(s != NULL);
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      if (n > this->_capacity)
      {
         BasicString temporary(s, n, status);
         if (status.isNotFatal())
         {
            swap(temporary);
         }
      }
      else if (n == 0)
      {
         erase(0, npos);
      }
      else
      {
         this->assignInPlace(s, n);
      }
      return *this;
   }

   // Replaces the contents by the C string s; an empty s erases everything.
   BasicString& assign(const CharT* s, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(s != NULL);
      return assign(s, Traits::length(s), status);
   }

   // Assigns min(n, length - pos) characters from pos into out.
   void substr(size_type pos, size_type n, BasicString& out, nQVBRALS100::tStatus& status) const
   {
      QVSDBG_ASSERT(pos <= length());
      const size_type count = this->clampCount(pos, n);
      out.assign(this->_data != NULL ? this->_data + pos : emptyText(), count, status);
   }

   // Removes min(n, length - pos) characters at pos.
   BasicString& erase(size_type pos, size_type n)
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

   // -1, 0 or 1 as the whole string orders before, equal to or after the C string s.
   int compare(const CharT* s) const
   {
      QVSDBG_ASSERT(s != NULL);
      return compare(0, this->_length, s, Traits::length(s));
   }

   // Whether the string holds exactly the m characters of s (compared as bytes).
   bool equals(const CharT* s, size_type m) const
   {
      QVSDBG_ASSERT(s != NULL || m == 0);
      return m == this->_length && (m == 0 || memcmp(this->_data, s, m * sizeof(CharT)) == 0);
   }

   // Compares min(n, length - pos) characters from pos with m characters of s.
   int compare(size_type pos, size_type n, const CharT* s, size_type m) const
   {
      QVSDBG_ASSERT(pos <= length());
      QVSDBG_ASSERT(s != NULL);
      const size_type r = this->clampCount(pos, n);
      const CharT* const data = this->_data;
      for (size_type i = 0; i < r && i < m; ++i)
      {
         if (Traits::lt(data[pos + i], s[i]))
         {
            return -1;
         }
         if (Traits::lt(s[i], data[pos + i]))
         {
            return 1;
         }
      }
      if (r < m)
      {
         return -1;
      }
      return r > m ? 1 : 0;
   }

   // Copies min(n, length - pos) characters from pos to s, without a terminator. Returns the
   // count copied.
   size_type copy(CharT* s, size_type n, size_type pos) const
   {
      QVSDBG_ASSERT(pos <= length());
      QVSDBG_ASSERT(s != NULL);
      const size_type count = this->clampCount(pos, n);
      Core::copyChars(s, this->_data + pos, count);
      return count;
   }

private:
   BasicString(const BasicString&) = delete;
   BasicString& operator=(const BasicString&) = delete;

   static const CharT* emptyText()
   {
      static const CharT kEmpty[1] = {CharT()};
      return kEmpty;
   }

   // n characters of s with their terminator into a buffer that holds them (also for n = 0).
   void assignCopy(const CharT* s, size_type n)
   {
      Core::copyChars(this->_data, s, n);
      this->_data[n] = CharT();
      this->_length = n;
   }

   // Reserves n and copies n characters of s with their terminator.
   void initialize(const CharT* s, size_type n, nQVBRALS100::tStatus& status)
   {
      reserve(n, status);
      if (status.isFatal() || this->_data == NULL)
      {
         return;
      }
      assignCopy(s, n);
   }
};

typedef BasicString<char> String;

}  // namespace qvhtl

#endif  // QVHTL_BASICSTRING_H
