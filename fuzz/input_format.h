// The byte format of one fuzz input: a sequence of operations on a board brought up once.
// Every field is read from the front, little-endian; a field cut short by the end of the input
// reads as zeros and ends the sequence after that operation. At most kMaxOperations run.
//
//   operation  u8   kind (below, modulo kKindCount)
//   kTableCall u8 call index (main calls, then cooling calls; modulo their count)
//              u8 session slot, u8 input size kind, u8 output size kind,
//              u8 descriptor place, u8 input place, u8 output place,
//              u8 pointer patch (0: none; else every input member named "...Address" is pointed
//                 by one u8 place and one u16 region offset each, in member order),
//              u8 payload length n, n bytes (the start of the input block; the rest is 0)
//   kRawCall   u32 code, u8 session slot, u16 input size, u16 output size,
//              u8 descriptor place, u8 input place, u8 output place,
//              u8 payload length n, n bytes
//   kReset     u8 session slot, u8 target level, u8 parameter place,
//              then, for place kPlaceValid, u8 n and n bytes of the 96-byte parameter block
//   kOpen      u8 session slot, u8 interface (0 main, 1 cooling)
//   kClose     u8 session slot
//   kWrite     u16 region offset, u8 n, n bytes: written into the client's region
//   kNotifier  u8 session slot, u8 create (odd) or destroy (even), u32 type, u32 port, u64 value
//
// Size kinds (modulo 8): exact, exact - 1, exact + 1, 0, exact + 8, exact - 4, 4096, a u16 read
// after the kind. Places (modulo 5): a valid address in the client's region, null, an unmapped
// address, a block that runs off the end of the region (partly mapped), a read-only page.
#pragma once

#include <cstdint>
#include <vector>

namespace qvfuzz
{

enum Kind : uint8_t
{
   kTableCall = 0,
   kRawCall = 1,
   kReset = 2,
   kOpen = 3,
   kClose = 4,
   kWrite = 5,
   kNotifier = 6,
   kKindCount = 7,
};

enum SizeKind : uint8_t
{
   kSizeExact = 0,
   kSizeLessOne = 1,
   kSizeMoreOne = 2,
   kSizeZero = 3,
   kSizeMoreEight = 4,
   kSizeLessFour = 5,
   kSizePage = 6,
   kSizeGiven = 7,
   kSizeKindCount = 8,
};

enum Place : uint8_t
{
   kPlaceValid = 0,
   kPlaceNull = 1,
   kPlaceUnmapped = 2,
   kPlacePartlyMapped = 3,
   kPlaceReadOnly = 4,
   kPlaceCount = 5,
};

constexpr uint32_t kSessionSlots = 4;
constexpr uint32_t kMaxOperations = 64;
// The client's region: valid addresses, with an unmapped guard page after it.
constexpr uint64_t kRegionSize = 0x10000;

// Appends fields to an input, for the seed corpus.
class Writer
{
public:
   Writer& u8(uint8_t value)
   {
      bytes.push_back(value);
      return *this;
   }
   Writer& u16(uint16_t value) { return little(value, 2); }
   Writer& u32(uint32_t value) { return little(value, 4); }
   Writer& u64(uint64_t value) { return little(value, 8); }
   Writer& raw(const void* data, uint8_t size)
   {
      u8(size);
      const uint8_t* p = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), p, p + size);
      return *this;
   }

   std::vector<uint8_t> bytes;

private:
   Writer& little(uint64_t value, int size)
   {
      for (int i = 0; i < size; ++i)
      {
         bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
      }
      return *this;
   }
};

// Reads fields of an input; past the end every field reads as zero.
class Reader
{
public:
   Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
   bool exhausted() const { return position_ >= size_; }
   bool cutShort() const { return cutShort_; }
   uint8_t u8() { return static_cast<uint8_t>(little(1)); }
   uint16_t u16() { return static_cast<uint16_t>(little(2)); }
   uint32_t u32() { return static_cast<uint32_t>(little(4)); }
   uint64_t u64() { return little(8); }
   std::vector<uint8_t> raw()
   {
      const uint8_t size = u8();
      std::vector<uint8_t> bytes;
      for (uint8_t i = 0; i < size; ++i)
      {
         bytes.push_back(u8());
      }
      return bytes;
   }

private:
   uint64_t little(int size)
   {
      uint64_t value = 0;
      for (int i = 0; i < size; ++i)
      {
         if (position_ < size_)
         {
            value |= static_cast<uint64_t>(data_[position_++]) << (8 * i);
         }
         else
         {
            cutShort_ = true;
         }
      }
      return value;
   }

   const uint8_t* data_;
   size_t size_;
   size_t position_ = 0;
   bool cutShort_ = false;
};

}  // namespace qvfuzz
