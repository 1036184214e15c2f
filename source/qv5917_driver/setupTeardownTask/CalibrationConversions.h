// The conversions of calibration values (16-byte fixed point with 64 fraction bits, read as
// raw = value x 2^64, a signed 128-bit integer) into register values, in exact integer
// arithmetic:
//   A  -2^57 <= raw < 2^57   floor(raw / 2^26), a signed 32-bit word
//   B  -2^61 <= raw < 2^61   floor(raw / 2^30), a signed 32-bit word
//   C  -2^64 <= raw < 2^64   floor(raw / 2^40), 25-bit two's complement (the field's bits)
//   D  -2^67 <= raw < 2^67   floor(raw / 2^43), 25-bit two's complement
//   E  -2^60 <= raw < 2^60   floor(raw / 2^29), a signed 32-bit word
//   M      0 <= raw < 2^78   floor(raw / 2^63), an unsigned 16-bit value
// floor is an arithmetic right shift. Inside its range every result fits its register field;
// the word returned holds it in two's complement (the field write keeps the field's bits).
#pragma once

#include <stdint.h>

#include <storageMapGenerator/storageMapTypes.h>

#include <qv5917_driver/setupTeardownTask/CalibrationLoadDescription.h>

namespace qv5917_driver
{

// The register word of value under conversion (A to E or M); false, and 0 in word, when the
// value lies outside the conversion's accepted range.
[[nodiscard]] bool convertCalibrationValue(const storagemap::FixedPoint& value,
                                           calibrationload::Conversion conversion, uint32_t& word);

// a + b, wrapping like the fixed-point type's other arithmetic.
storagemap::FixedPoint addFixedPoint(const storagemap::FixedPoint& a,
                                     const storagemap::FixedPoint& b);

// value / divisor, the fixed-point division (truncated toward zero) by a whole number.
storagemap::FixedPoint divideFixedPoint(const storagemap::FixedPoint& value, uint32_t divisor);

}  // namespace qv5917_driver
