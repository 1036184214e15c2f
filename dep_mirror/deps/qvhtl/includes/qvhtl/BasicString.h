// Growable character string of the container library.
//
// Every allocating operation takes a status record last, does nothing when it is already
// fatal, and reports kStatusMemoryFull when memory is not available (the string then keeps its old
// buffer and contents). A buffer holds capacity + 1 characters: the characters in use, then a
// terminating zero, so begin() can be passed on as a C string. The smallest buffer holds 127
// characters; a growing buffer grows by half its capacity. Characters compare as signed.
// Null pointers, positions past the length and inverted ranges are assertions.

#ifndef QVHTL_BASICSTRING_H
#define QVHTL_BASICSTRING_H

#include <stddef.h>
#include <stdint.h>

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
class BasicString
{
public:
   typedef CharT value_type;
   typedef CharT* iterator;
   typedef const CharT* const_iterator;
   typedef uint64_t size_type;

   static constexpr size_type npos = UINT64_MAX;
   // The smallest capacity of a buffer.
   static constexpr size_type kMinimumCapacity = 127;

   // No buffer, length 0.
   BasicString() : data_(NULL), capacity_(0), length_(0) {}

   // A copy of the C string s; an empty s still gets a buffer.
   BasicString(const CharT* s, nQVBRALS100::tStatus& status, const Alloc& alloc = Alloc())
       : data_(NULL), capacity_(0), length_(0)
   {
      (void)alloc;
      QVSDBG_ASSERT(s != NULL);
      initialize(s, Traits::length(s), status);
   }

   // A copy of n characters of s.
   BasicString(const CharT* s, size_type n, nQVBRALS100::tStatus& status,
               const Alloc& alloc = Alloc())
       : data_(NULL), capacity_(0), length_(0)
   {
      (void)alloc;
      QVSDBG_ASSERT(s != NULL);
      QVSDBG_ASSERT(n < npos);
      initialize(s, n, status);
   }

   // A copy of other; on failure this string stays without a buffer.
   BasicString(const BasicString& other, nQVBRALS100::tStatus& status, const Alloc& alloc = Alloc())
       : data_(NULL), capacity_(0), length_(0)
   {
      (void)alloc;
      BasicString temporary;
      temporary.reserve(other.length_, status);
      QV_RETURN_IF_FATAL(status);
      Traits::move(temporary.data_, other.data_, other.length_);
      temporary.data_[other.length_] = CharT();
      temporary.length_ = other.length_;
      swap(temporary);
   }

   ~BasicString()
   {
      if (data_ != NULL)
      {
         Alloc().deallocate(data_, capacity_ + 1);
      }
   }

   // Exchanges the buffers, capacities and lengths of the two strings.
   void swap(BasicString& other)
   {
      CharT* const data = data_;
      const size_type capacity = capacity_;
      const size_type length = length_;
      data_ = other.data_;
      capacity_ = other.capacity_;
      length_ = other.length_;
      other.data_ = data;
      other.capacity_ = capacity;
      other.length_ = length;
   }

   // Makes room for n characters. A string without a buffer always allocates, even for
   // n = 0; a new buffer holds at least 127 characters and at least one and a half times
   // the old capacity.
   void reserve(size_type n, nQVBRALS100::tStatus& status)
   {
      if (capacity_ >= n && capacity_ != 0)
      {
         return;
      }
      size_type newCapacity = n > kMinimumCapacity ? n : kMinimumCapacity;
      const size_type grown = capacity_ + capacity_ / 2;
      if (grown > capacity_ && grown > newCapacity)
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
      Traits::move(buffer, data_, length_);
      buffer[length_] = CharT();
      if (data_ != NULL)
      {
         alloc.deallocate(data_, capacity_ + 1);
      }
      data_ = buffer;
      capacity_ = newCapacity;
   }

   // Appends [first, last). The range may be a part of this string itself.
   BasicString& append(const CharT* first, const CharT* last, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT(first <= last);
      const size_type n = static_cast<size_type>(last - first);
      size_type newLength = 0;
      if (!Alloc::checkedAdd(length_, n, newLength, status))
      {
         return *this;
      }
      const uintptr_t oldBuffer = reinterpret_cast<uintptr_t>(data_);
      reserve(newLength, status);
      QV_RETURN_VALUE_IF_FATAL(status, *this);
      const uintptr_t firstAddress = reinterpret_cast<uintptr_t>(first);
      if (oldBuffer != 0 && oldBuffer <= firstAddress &&
          firstAddress <= oldBuffer + length_ * sizeof(CharT))
      {
         QVSDBG_ASSERT_TEXT(
             reinterpret_cast<uintptr_t>(last) <= oldBuffer + length_ * sizeof(CharT),
             "ASSERT(last <= (oldBuffer + length()))");
         // Re-base the range onto the (possibly new) buffer.
         const size_type offset = (firstAddress - oldBuffer) / sizeof(CharT);
         first = data_ + offset;
      }
      Traits::move(data_ + length_, first, n);
      length_ += n;
      data_[length_] = CharT();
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
      if (n > capacity_)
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
         Traits::move(data_, s, n);
         data_[n] = CharT();
         length_ = n;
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
      const size_type count = clampCount(pos, n);
      out.assign(data_ != NULL ? data_ + pos : emptyText(), count, status);
   }

   // Removes min(n, length - pos) characters at pos.
   BasicString& erase(size_type pos, size_type n)
   {
      QVSDBG_ASSERT(pos <= length());
      const size_type count = clampCount(pos, n);
      if (count != 0)
      {
         Traits::move(data_ + pos, data_ + pos + count, length_ - pos - count);
         length_ -= count;
         data_[length_] = CharT();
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

   // -1, 0 or 1 as the whole string orders before, equal to or after the C string s.
   int compare(const CharT* s) const
   {
      QVSDBG_ASSERT(s != NULL);
      return compare(0, length_, s, Traits::length(s));
   }

   // Compares min(n, length - pos) characters from pos with m characters of s.
   int compare(size_type pos, size_type n, const CharT* s, size_type m) const
   {
      QVSDBG_ASSERT(pos <= length());
      QVSDBG_ASSERT(s != NULL);
      const size_type r = clampCount(pos, n);
      for (size_type i = 0; i < r && i < m; ++i)
      {
         if (Traits::lt(data_[pos + i], s[i]))
         {
            return -1;
         }
         if (Traits::lt(s[i], data_[pos + i]))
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
      const size_type count = clampCount(pos, n);
      Traits::move(s, data_ + pos, count);
      return count;
   }

   size_type length() const { return length_; }
   size_type capacity() const { return capacity_; }
   iterator begin() { return data_; }
   iterator end() { return data_ + length_; }
   const_iterator begin() const { return data_; }
   const_iterator end() const { return data_ + length_; }

private:
   BasicString(const BasicString&) = delete;
   BasicString& operator=(const BasicString&) = delete;

   static const CharT* emptyText()
   {
      static const CharT kEmpty[1] = {CharT()};
      return kEmpty;
   }

   size_type clampCount(size_type pos, size_type n) const
   {
      const size_type available = length_ - pos;
      return n < available ? n : available;
   }

   // Reserves n and copies n characters of s with their terminator.
   void initialize(const CharT* s, size_type n, nQVBRALS100::tStatus& status)
   {
      reserve(n, status);
      if (status.isFatal() || data_ == NULL)
      {
         return;
      }
      Traits::move(data_, s, n);
      data_[n] = CharT();
      length_ = n;
   }

   CharT* data_;
   uint64_t capacity_;
   uint64_t length_;
};

typedef BasicString<char> String;

}  // namespace qvhtl

#endif  // QVHTL_BASICSTRING_H
