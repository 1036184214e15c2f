// The word sequences of the isolated-channel map's whole-map operations, as its declaration
// order gives them: the registers at 0x000-0x555 in word order (the two registers of a shared
// word side by side, both written where both are writable), then the repeated registers
// declared after them: occurrence-mux configurations and statuses at 0x0A0-0x0A4 and
// 0x188-0x18C, timers 0x202-0x203, measure-unit control and status 0x300-0x302, live-monitor
// control and status 0x303-0x305, live-monitor metadata, points and reference frequencies
// 0x320-0x33E, and the software general-use words 0x580-0x5BF.
#pragma once

#include <cstdint>
#include <vector>

namespace regmaps_test
{

// `count` words from `first`, each visited `times` times in a row.
struct WordRun
{
   uint32_t first;
   uint32_t count;
   uint32_t times = 1;
};

inline std::vector<uint32_t> expandWords(const std::vector<WordRun>& runs, uint32_t base)
{
   std::vector<uint32_t> out;
   for (const WordRun& run : runs)
   {
      for (uint32_t i = 0; i < run.count; ++i)
      {
         for (uint32_t t = 0; t < run.times; ++t)
         {
            out.push_back(base + run.first + i);
         }
      }
   }
   return out;
}

// flushRegMap: the 239 writable registers; the 21 words that hold two of them come twice.
inline const std::vector<WordRun>& isoChannelFlushWords()
{
   static const std::vector<WordRun> runs = {
       {0x000, 2},    {0x010, 1},    {0x014, 1},    {0x017, 3},    {0x020, 3},
       {0x030, 2},    {0x041, 1},    {0x043, 1},    {0x045, 1},    {0x070, 3},
       {0x081, 6},    {0x088, 2},    {0x100, 12},   {0x110, 9},    {0x120, 4},
       {0x130, 1},    {0x140, 6},    {0x151, 1},    {0x153, 1},    {0x159, 3},
       {0x160, 1},    {0x162, 1},    {0x170, 13},   {0x17E, 1},    {0x180, 5, 2},
       {0x185, 1},    {0x186, 1, 2}, {0x187, 1},    {0x18D, 1, 2}, {0x18E, 1},
       {0x18F, 1, 2}, {0x193, 2},    {0x195, 1, 2}, {0x196, 1},    {0x198, 1, 2},
       {0x200, 2},    {0x206, 1},    {0x220, 2},    {0x250, 11},   {0x25C, 1},
       {0x260, 1},    {0x270, 5},    {0x276, 1},    {0x306, 1},    {0x309, 1, 2},
       {0x310, 2},    {0x340, 6},    {0x410, 1},    {0x550, 6},
       // declared after the word-order run
       {0x0A0, 5},    {0x0A0, 5},    {0x188, 5},    {0x188, 5},    {0x202, 2},
       {0x300, 6},    {0x580, 64},
   };
   return runs;
}

// refreshRegMap: the 198 readable registers.
inline const std::vector<WordRun>& isoChannelRefreshWords()
{
   static const std::vector<WordRun> runs = {
       {0x011, 3},  {0x015, 5},  {0x020, 1},  {0x040, 1},  {0x042, 1}, {0x044, 1},
       {0x100, 13}, {0x10E, 1},  {0x120, 4},  {0x140, 2},  {0x150, 1}, {0x152, 1},
       {0x158, 1},  {0x15A, 2},  {0x170, 13}, {0x17F, 9},  {0x18D, 3}, {0x195, 2},
       {0x198, 1},  {0x200, 1},  {0x222, 5},  {0x252, 5},  {0x25C, 1}, {0x306, 1},
       {0x309, 1},  {0x340, 3},  {0x344, 2},  {0x550, 1},  {0x552, 2}, {0x555, 1},
       // declared after the word-order run
       {0x0A0, 5},  {0x188, 5},  {0x300, 6},  {0x320, 15}, {0x330, 15}, {0x580, 64},
   };
   return runs;
}

}  // namespace regmaps_test
