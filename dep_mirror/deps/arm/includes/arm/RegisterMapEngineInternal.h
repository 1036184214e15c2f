// Access-kind predicates, ID masks and the ID index search shared by the engine's files.
#pragma once

#include <stdint.h>

#include <arm/RegisterMapEngine.h>

namespace arm
{
namespace engine_detail
{

inline constexpr uint32_t kRegisterIdBit = 0x80000000u;
inline constexpr uint32_t kValueIdMask = 0xC0FFFFFFu;
inline constexpr uint32_t kRegisterFoldMask = 0x40FFFFFFu;
// The bit of a register ID that only the second IDs (aliases) carry.
inline constexpr uint32_t kAliasBit = 0x40000000u;

inline bool hasSoftCopy(AccessKind access)
{
   return access == AccessKind::kRO || access == AccessKind::kRW || access == AccessKind::kW;
}

inline bool isSoftWritable(AccessKind access)
{
   return access == AccessKind::kRW || access == AccessKind::kW;
}

inline bool isSoftReadable(AccessKind access)
{
   return access == AccessKind::kRO || access == AccessKind::kRW;
}

inline bool isDirectWritable(AccessKind access)
{
   return access == AccessKind::kWT || access == AccessKind::kDRW;
}

inline bool isDirectReadable(AccessKind access)
{
   return access == AccessKind::kDRW || access == AccessKind::kDRO;
}

// Binary search in an ID index sorted by ID.
inline bool findId(const IdIndexEntry* entries, uint16_t count, uint32_t id, uint16_t& index)
{
   uint32_t low = 0;
   uint32_t high = count;
   while (low < high)
   {
      const uint32_t middle = (low + high) / 2;
      if (entries[middle].id < id)
      {
         low = middle + 1;
      }
      else
      {
         high = middle;
      }
   }
   if (low < count && entries[low].id == id)
   {
      index = entries[low].index;
      return true;
   }
   return false;
}

}  // namespace engine_detail
}  // namespace arm
