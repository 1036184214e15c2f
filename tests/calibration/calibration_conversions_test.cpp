// The conversions of calibration values into register words at the edges of their accepted
// ranges, and the fixed-point sum and division the loader uses.

#include <gtest/gtest.h>

#include <qv5917_driver/setupTeardownTask/CalibrationConversions.h>

namespace calibration_test
{
namespace
{

using qv5917_driver::calibrationload::Conversion;
using storagemap::FixedPoint;
namespace load = qv5917_driver::calibrationload;

// Splits a signed 128-bit value into the low and high words of a FixedPoint, low word first. Going
// through the unsigned type keeps the two's complement bits: -1 becomes two words of all ones.
FixedPoint fixed(__int128 raw)
{
   const auto bits = static_cast<unsigned __int128>(raw);
   return FixedPoint(static_cast<uint64_t>(bits), static_cast<uint64_t>(bits >> 64));
}

// The inverse of fixed(). The high word is widened before the shift, because shifting a 64-bit
// value by 64 is undefined; the final cast brings the sign back.
__int128 raw(const FixedPoint& v)
{
   return static_cast<__int128>((static_cast<unsigned __int128>(v.high) << 64) | v.low);
}

// Two to the power n, for n from 0 to 126. At 127 the result would no longer fit the signed type.
constexpr __int128 p(int n)
{
   return static_cast<__int128>(1) << n;
}

// One row of the table. The word is checked for rejected values too, where it must be 0.
struct Case
{
   Conversion conversion;
   __int128 raw;
   bool accepted;
   uint32_t word;
};

TEST(CalibrationConversions, EdgesOfEveryRange)
{
   // Rows sit on both sides of each limit. For A, 2^57 - 1 shifted right by 26 gives 2^31 - 1, the
   // largest positive word, while 2^57 itself is refused.
   const Case cases[] = {
       // A: -2^57 <= raw < 2^57, floor(raw / 2^26).
       {load::kConversionA, p(57) - 1, true, 0x7FFFFFFF},
       {load::kConversionA, p(57), false, 0},
       {load::kConversionA, -p(57), true, 0x80000000},
       {load::kConversionA, -p(57) - 1, false, 0},
       {load::kConversionA, -1, true, 0xFFFFFFFF},  // floor, not truncation
       // B: 2^61, shift 30.
       {load::kConversionB, p(61) - 1, true, 0x7FFFFFFF},
       {load::kConversionB, p(61), false, 0},
       {load::kConversionB, -p(61), true, 0x80000000},
       {load::kConversionB, p(30) * 5 + 7, true, 5},
       // C: 2^64, shift 40, 25 bits of the word matter.
       {load::kConversionC, p(64) - 1, true, 0xFFFFFF},
       {load::kConversionC, p(64), false, 0},
       {load::kConversionC, -p(64), true, 0xFF000000},
       {load::kConversionC, -p(64) - 1, false, 0},
       // D: 2^67, shift 43.
       {load::kConversionD, p(67) - 1, true, 0xFFFFFF},
       {load::kConversionD, p(67), false, 0},
       {load::kConversionD, -p(67), true, 0xFF000000},
       // E: 2^60, shift 29.
       {load::kConversionE, p(60) - 1, true, 0x7FFFFFFF},
       {load::kConversionE, p(60), false, 0},
       {load::kConversionE, -p(60), true, 0x80000000},
       {load::kConversionE, -p(60) - 1, false, 0},
       // M: 0 <= raw < 2^78, shift 63.
       {load::kConversionM, 0, true, 0},
       {load::kConversionM, -1, false, 0},
       {load::kConversionM, p(63), true, 1},
       {load::kConversionM, p(78) - 1, true, 0x7FFF},
       {load::kConversionM, p(78), false, 0},
       // Far outside: the whole high word set or clear.
       {load::kConversionA, p(126), false, 0},
       {load::kConversionD, -p(126), false, 0},
       // Not a conversion of a fixed-point value.
       {load::kConversionLimit, 0, false, 0},
   };
   for (const Case& c : cases)
   {
      // The raw value is printed as two 64-bit halves because standard streams have no output
      // operator for __int128.
      SCOPED_TRACE(testing::Message() << "conversion " << int(c.conversion) << " raw high "
                                      << static_cast<int64_t>(c.raw >> 64) << " low "
                                      << static_cast<uint64_t>(c.raw));
      // The word starts with a value that no row expects, so a conversion that refuses its input
      // without writing 0 fails the check below.
      uint32_t word = 0xDEADBEEF;
      EXPECT_EQ(qv5917_driver::convertCalibrationValue(fixed(c.raw), c.conversion, word),
                c.accepted);
      EXPECT_EQ(word, c.word);
   }
}

TEST(CalibrationConversions, SumAndDivisionTruncateTowardZero)
{
   // The mix of signs and sizes makes sums carry between the 64-bit halves. For 9 + -1 the low
   // half overflows to 8 and the carry turns the high half from all ones to 0.
   const __int128 values[] = {0, 1, -1, 9, -9, p(56), -p(56) - 5, p(100) + 3, -p(100)};
   for (__int128 a : values)
   {
      for (__int128 b : values)
      {
         EXPECT_EQ(raw(qv5917_driver::addFixedPoint(fixed(a), fixed(b))), a + b);
      }
      for (uint32_t divisor : {1u, 9u, 10u, 40u})
      {
         // The divisor is converted to signed __int128, so the built-in division truncates toward
         // zero: -9 / 10 is 0, where a floor would give -1.
         EXPECT_EQ(raw(qv5917_driver::divideFixedPoint(fixed(a), divisor)), a / divisor);
      }
   }
}

}  // namespace
}  // namespace calibration_test
