#include <qv5917_driver/setupTeardownTask/CalibrationConversions.h>

namespace qv5917_driver
{

namespace
{

struct ConversionShape
{
   uint8_t shift;      // raw is divided by 2^shift
   uint8_t rangeBits;  // accepted: -2^rangeBits <= raw < 2^rangeBits (0 <= raw when unsigned)
   bool isSigned;
};

// Indexed by calibrationload::Conversion, A to M.
constexpr ConversionShape kShapes[] = {
    {26, 57, true},  // A
    {30, 61, true},  // B
    {40, 64, true},  // C
    {43, 67, true},  // D
    {29, 60, true},  // E
    {63, 78, false}, // M
};

bool isAllOnes(const storagemap::FixedPoint& value)
{
   return value.low == ~uint64_t(0) && value.high == ~uint64_t(0);
}

}  // namespace

bool convertCalibrationValue(const storagemap::FixedPoint& value,
                             calibrationload::Conversion conversion, uint32_t& word)
{
   word = 0;
   if (conversion > calibrationload::kConversionM)
   {
      return false;
   }
   const ConversionShape& shape = kShapes[conversion];
   // raw lies in the range exactly when raw >> rangeBits is 0 (or -1 for a signed range).
   storagemap::FixedPoint above = value;
   above.RightShift(shape.rangeBits, true);
   if (!above.isZero() && !(shape.isSigned && isAllOnes(above)))
   {
      return false;
   }
   storagemap::FixedPoint shifted = value;
   shifted.RightShift(shape.shift, true);
   word = static_cast<uint32_t>(shifted.low);
   return true;
}

storagemap::FixedPoint addFixedPoint(const storagemap::FixedPoint& a,
                                     const storagemap::FixedPoint& b)
{
   const uint64_t low = a.low + b.low;
   const uint64_t carry = low < a.low ? 1u : 0u;
   return storagemap::FixedPoint(low, a.high + b.high + carry);
}

storagemap::FixedPoint divideFixedPoint(const storagemap::FixedPoint& value, uint32_t divisor)
{
   return storagemap::FixedPoint::DivideInternal(value, storagemap::FixedPoint(0, divisor),
                                                 nullptr);
}

}  // namespace qv5917_driver
