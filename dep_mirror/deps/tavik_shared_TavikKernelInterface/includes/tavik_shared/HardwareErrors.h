// The hardware-error report: the fixed 32-byte record that user mode receives, little-endian.
//
//   offset  size  field
//   0       2     boardFirstError     first error of the non-isolated board's manager, 0: none
//   2       24    boardErrors         bitset of board error IDs 512-698 (ID n: bit (n-512)%8 of
//                                     byte 2 + (n-512)/8)
//   26      1     channelErrorsValid  1 when the channel fields were read from the channel
//   27      1     reserved, 0
//   28      2     channelFirstError   first error of channel 0, or the cached one
//   30      2     channelErrors       bitset of channel error IDs 768-778
//
// Each bitset holds only the IDs of its range: an ID outside it (the non-isolated board's
// ID 16, or a value the hardware should never show) sets no bit anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tavik_shared
{

// A bitset over the IDs kFirst to kLast, kBytes bytes long; bit (id - kFirst) % 8 of byte
// (id - kFirst) / 8.
template <uint16_t kFirst, uint16_t kLast, uint32_t kBytes>
struct BoundedBitset
{
   static_assert(kLast >= kFirst && (kLast - kFirst) / 8u < kBytes, "the range fits the bytes");

   uint8_t bytes[kBytes];

   [[nodiscard]] static constexpr bool holds(uint16_t id) { return id >= kFirst && id <= kLast; }

   // Sets the bit of id; false, changing nothing, for an ID outside the range.
   bool set(uint16_t id)
   {
      if (!holds(id))
      {
         return false;
      }
      const uint32_t bit = static_cast<uint32_t>(id - kFirst);
      bytes[bit / 8u] = static_cast<uint8_t>(bytes[bit / 8u] | (1u << (bit % 8u)));
      return true;
   }

   [[nodiscard]] bool test(uint16_t id) const
   {
      if (!holds(id))
      {
         return false;
      }
      const uint32_t bit = static_cast<uint32_t>(id - kFirst);
      return (bytes[bit / 8u] & (1u << (bit % 8u))) != 0;
   }
};

struct __attribute__((packed)) HardwareErrors
{
   static constexpr uint16_t kBoardFirstId = 512;
   static constexpr uint16_t kBoardLastId = 698;
   static constexpr uint16_t kChannelFirstId = 768;
   static constexpr uint16_t kChannelLastId = 778;
   static constexpr uint32_t kChannelCount = 1;

   typedef BoundedBitset<kBoardFirstId, kBoardLastId, 24> tBoardErrors;
   typedef BoundedBitset<kChannelFirstId, kChannelLastId, 2> tChannelErrors;

   uint16_t boardFirstError;
   tBoardErrors boardErrors;
   uint8_t channelErrorsValid;
   uint8_t reserved;
   uint16_t channelFirstError;
   tChannelErrors channelErrors;
};

static_assert(sizeof(HardwareErrors) == 32, "the report is 32 bytes");
static_assert(offsetof(HardwareErrors, boardErrors) == 2, "board bitset at byte 2");
static_assert(offsetof(HardwareErrors, channelErrorsValid) == 26, "valid flag at byte 26");
static_assert(offsetof(HardwareErrors, channelFirstError) == 28, "channel first error at 28");
static_assert(offsetof(HardwareErrors, channelErrors) == 30, "channel bitset at byte 30");

}  // namespace tavik_shared
