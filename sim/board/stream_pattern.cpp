/*
 * Generates the repeating test stream once and compares received data with it. All three functions
 * go through patternTable(), which builds the tables on first use and afterwards only hands out
 * pointers to them. Offsets are reduced modulo the table length, so a stream may run on past one
 * table.
 */
#include <board/stream_pattern.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qvsim::board
{

namespace
{

// Depends on x alone, so every run yields the same tables. Unsigned arithmetic wraps, which the
// multiplications rely on.
uint64_t mix(uint64_t x)
{
   x += 0x9E3779B97F4A7C15ull;
   x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
   x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
   return x ^ (x >> 31);
}

constexpr unsigned kTables = 3;

}  // namespace

const uint8_t* patternTable(unsigned channel)
{
   static std::array<std::vector<uint8_t>, kTables> tables;
   static std::once_flag once;
   // Concurrent first callers wait here until the tables are complete.
   std::call_once(once,
                  []
                  {
                     for (unsigned t = 0; t < kTables; ++t)
                     {
                        tables[t].resize(kPatternBytes);
                        for (uint64_t i = 0; i < kPatternWords; ++i)
                        {
                           // The table number sits above bit 40 and the word index stays below
                           // 2^17, so no two tables share an input.
                           const uint64_t word = mix((static_cast<uint64_t>(t) << 40) | i);
                           std::memcpy(tables[t].data() + 8 * i, &word, 8);
                        }
                     }
                  });
   // Channel numbers wrap: channel 3 gets the table of channel 0.
   return tables[channel % kTables].data();
}

uint8_t patternByte(unsigned channel, uint64_t streamOffset)
{
   return patternTable(channel)[streamOffset % kPatternBytes];
}

bool matchesPattern(unsigned channel, uint64_t streamOffset, const uint8_t* data, size_t size,
                    size_t* firstBad)
{
   const uint8_t* table = patternTable(channel);
   size_t done = 0;
   while (done < size)
   {
      const uint64_t at = (streamOffset + done) % kPatternBytes;
      // Stops at the table's end. From offset 1048560, 20 bytes compare as 8 and then 12 from the
      // table's start.
      const size_t run = static_cast<size_t>(std::min<uint64_t>(size - done, kPatternBytes - at));
      if (std::memcmp(table + at, data + done, run) != 0)
      {
         if (firstBad != nullptr)
         {
            size_t i = 0;
            // Needs no bound, because memcmp found a difference within this run.
            while (table[at + i] == data[done + i])
            {
               ++i;
            }
            *firstBad = done + i;
         }
         return false;
      }
      done += run;
   }
   return true;
}

}  // namespace qvsim::board
