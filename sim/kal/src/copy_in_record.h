// The check and record of every copy from user memory (usermem.cpp) against the ranges the
// running callback of the thread copied in before (qvsim/double_fetch.h). Inline: the null call
// copies in twice, so while nothing overlaps a copy costs a few instructions.
#pragma once

#include <cstdint>

#include <qvsim/double_fetch.h>

namespace qvsim::detail
{

// Records the double fetch of [address, end) over `earlier`, copied from `site`, and runs the
// handler.
[[gnu::cold, gnu::noinline]] void reportDoubleFetch(const CopyInRecord& record,
                                                    const CopyInRecord::Range& earlier,
                                                    uint64_t address, uint64_t end,
                                                    const void* site);
// A callback copied in more separate ranges than the record holds.
[[gnu::cold, gnu::noinline]] void reportCopyInRecordFull(const CopyInRecord& record);

// Past the range's last byte. A range that wraps past the top of the address space ends below
// its start: it overlaps nothing, and its copy fails (no mapping wraps), which forgets it.
inline uint64_t copyInEnd(uint64_t address, uint32_t size)
{
   return address + size;
}

// Before a copy of [address, address + size) from user memory: a double fetch is reported
// before the copy reads the bytes (not when the copy is about to fail: it reads nothing), then
// the range is recorded (forgetCopyIn takes it back when the copy fails).
inline void noteCopyIn(uint64_t address, uint32_t size, const void* site)
{
   CopyInRecord& record = tlCopyIn;
   if (record.callback == nullptr || size == 0)
   {
      return;
   }
   const uint64_t end = copyInEnd(address, size);
   const unsigned count = record.count;
   for (unsigned i = 0; i < count; ++i)
   {
      if (address < record.ranges[i].end && record.ranges[i].start < end) [[unlikely]]
      {
         reportDoubleFetch(record, record.ranges[i], address, end, site);
         break;
      }
   }
   if (count != 0 && record.ranges[count - 1].end == address)
   {
      record.ranges[count - 1].end = end;
      const unsigned joins = record.joinCount;
      if (joins < CopyInRecord::kJoins)
      {
         record.joins[joins] = address;
      }
      record.joinCount = joins + 1;
      return;
   }
   if (count == CopyInRecord::kRanges) [[unlikely]]
   {
      reportCopyInRecordFull(record);
      return;
   }
   record.ranges[count] = CopyInRecord::Range{address, end, site};
   record.count = count + 1;
}

// After a copy noted that failed.
[[gnu::cold, gnu::noinline]] void forgetCopyIn(uint64_t address, uint32_t size);

}  // namespace qvsim::detail
