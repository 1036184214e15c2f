// Binary search in a constant table sorted by a key (the generated error tables).
#pragma once

#include <stdint.h>

namespace tavik_shared
{

// The entry of table[0..count) whose key(entry) equals key, or null.
template <class tEntry, class tKey, class tKeyOf>
const tEntry* findSorted(const tEntry* table, uint32_t count, tKey key, tKeyOf keyOf)
{
   uint32_t low = 0;
   uint32_t high = count;
   while (low < high)
   {
      const uint32_t middle = low + (high - low) / 2;
      const tKey middleKey = keyOf(table[middle]);
      if (middleKey < key)
      {
         low = middle + 1;
      }
      else if (key < middleKey)
      {
         high = middle;
      }
      else
      {
         return &table[middle];
      }
   }
   return nullptr;
}

}  // namespace tavik_shared
