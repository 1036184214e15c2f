// Number and file-name formatting shared by the trace stream's files.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nQVBRAL000
{
namespace trace_detail
{

inline const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr size_t kNumberBufferSize = 80;

// Writes value into buffer (kNumberBufferSize bytes) in the stream's integer form.
inline void formatUnsigned(char* buffer, uint64_t value, uint32_t base, bool negative)
{
   QVSDBG_ASSERT(base >= 2 && base <= 36);
   char digits[66];
   size_t n = 0;
   do
   {
      digits[n++] = kDigits[value % base];
      value /= base;
   } while (value != 0);

   char* p = buffer;
   if (negative)
   {
      *p++ = '-';
   }
   if (base == 16)
   {
      *p++ = '0';
      *p++ = 'x';
   }
   else if (base != 10)
   {
      if (base >= 10)
      {
         *p++ = static_cast<char>('0' + base / 10);
      }
      *p++ = static_cast<char>('0' + base % 10);
      *p++ = '#';
   }
   while (n != 0)
   {
      *p++ = digits[--n];
   }
   *p = '\0';
}

inline void formatHexDigits(char* p, uint64_t value, int count)
{
   for (int i = count - 1; i >= 0; --i)
   {
      p[i] = kDigits[value & 0xf];
      value >>= 4;
   }
   p[count] = '\0';
}

// The part of a path after its last slash or backslash, unless that is its first character.
inline const char* baseName(const char* file)
{
   const char* result = file;
   if (*file == '\0')
   {
      return file;
   }
   for (const char* p = file + 1; *p != '\0'; ++p)
   {
      if (*p == '/' || *p == '\\')
      {
         result = p + 1;
      }
   }
   return result;
}

}  // namespace trace_detail
}  // namespace nQVBRAL000
