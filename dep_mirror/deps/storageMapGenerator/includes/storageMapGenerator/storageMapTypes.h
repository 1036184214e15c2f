// The field type codes of storage maps and the value types of the typed operations.
#pragma once

#include <stdint.h>

#include <qvhtl/BasicString.h>
#include <qvtypes/FixedPoint128.h>

namespace storagemap
{

// One code per element type. The typed operations exist for every code except kString
// (which has the string operations), kUnused3 and kFloat64 (raw access only).
enum storageMapTypes : uint32_t
{
   kFixedPoint = 0,  // signed 128-bit fixed point with 64 fraction bits, 16 bytes
   kString = 1,      // character string, NUL-padded to the element size
   kInt32 = 2,
   kUnused3 = 3,
   kInt8 = 4,
   kVersionWord = 5,  // packed version word, 4 bytes
   kInt16 = 6,
   kInt64 = 7,
   kTimestamp = 8,  // two 64-bit words, never interpreted
   kUInt8 = 9,
   kFloat64 = 10,  // IEEE 754 double, raw access only
   kBool = 11,
   kUInt32 = 12,
   kUInt64 = 13,
   kUInt16 = 14,
};

typedef qvtypes::FixedPoint128<64, true> FixedPoint;
typedef qvhtl::BasicString<char> String;

// A timestamp as stored: two 64-bit words in memory order.
struct Timestamp
{
   uint64_t first;
   uint64_t second;

   bool operator==(const Timestamp& other) const
   {
      return first == other.first && second == other.second;
   }
};

static_assert(sizeof(FixedPoint) == 16, "a fixed-point element is 16 bytes");
static_assert(sizeof(Timestamp) == 16, "a timestamp element is 16 bytes");
static_assert(sizeof(bool) == 1, "a bool element is 1 byte");

}  // namespace storagemap
