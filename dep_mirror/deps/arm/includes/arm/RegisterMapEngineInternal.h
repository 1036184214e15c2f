// Access-kind predicates, ID masks and the ID lookup shared by the engine's files.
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

// The entry of an ID through the table's hashed index.
inline bool findId(const IdIndexEntry* entries, const IdHash& hash, uint32_t id, uint16_t& index)
{
   if (hash.slots == nullptr)
   {
      return false;
   }
   for (uint32_t slot = static_cast<uint32_t>((id * hash.multiplier) >> hash.shift);;
        slot = (slot + 1) & hash.mask)
   {
      const uint16_t position = hash.slots[slot];
      if (position == kNoIdSlot)
      {
         return false;
      }
      if (entries[position].id == id)
      {
         index = entries[position].index;
         return true;
      }
   }
}

}  // namespace engine_detail
}  // namespace arm
