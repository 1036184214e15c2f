// 128-bit fixed-point number: two 64-bit words, the low word holding the fraction bits.
//
// The value is the 128-bit integer (high:low) divided by 2^FractionBits; in the signed kind
// that integer is two's complement. Nothing here reports errors: overflow wraps and a
// division by zero answers 0, so callers check divisors and ranges themselves.

#ifndef QVTYPES_FIXEDPOINT128_H
#define QVTYPES_FIXEDPOINT128_H

#include <stdint.h>

namespace qvtypes
{

template <unsigned FractionBits, bool IsSigned>
class FixedPoint128
{
   static_assert(FractionBits == 64, "the arithmetic is written for 64 fraction bits");

public:
   uint64_t low;   // bits 0-63
   uint64_t high;  // bits 64-127

   FixedPoint128() : low(0), high(0) {}
   FixedPoint128(uint64_t lowWord, uint64_t highWord) : low(lowWord), high(highWord) {}

   bool operator==(const FixedPoint128& other) const
   {
      return low == other.low && high == other.high;
   }
   bool operator!=(const FixedPoint128& other) const { return !(*this == other); }

   bool isZero() const { return (low | high) == 0; }

   // Shifts the 128-bit value right by count bits, or left by -count bits when count is
   // negative. A right shift fills from the top with copies of bit 127 when arithmetic is
   // true, otherwise with zeros; a left shift always brings zeros in from the bottom.
   // Bits shifted out are dropped, nothing is rounded.
   void RightShift(int count, bool arithmetic)
   {
      const uint64_t fill = (arithmetic && (high >> 63) != 0) ? ~uint64_t(0) : 0;

      if (count == 0)
      {
         return;
      }
      if (count < -127)
      {
         low = 0;
         high = 0;
         return;
      }
      if (count >= 128)
      {
         low = fill;
         high = fill;
         return;
      }
      if (count < 0)
      {
         unsigned k = static_cast<unsigned>(-count);
         if (k >= 64)
         {
            high = low;
            low = 0;
            k -= 64;
         }
         if (k != 0)
         {
            high = (high << k) | (low >> (64 - k));
            low = low << k;
         }
         return;
      }

      unsigned k = static_cast<unsigned>(count);
      if (k >= 64)
      {
         low = high;
         high = fill;
         k -= 64;
      }
      if (k != 0)
      {
         low = (low >> k) | (high << (64 - k));
         high = (high >> k) | (fill << (64 - k));
      }
   }

   // this = this * other with the product rounded to the nearest value, ties upward.
   // The part of the product that does not fit into 128 bits is dropped.
   FixedPoint128& operator*=(const FixedPoint128& other) requires(!IsSigned)
   {
      multiplyBy(other);
      return *this;
   }

   // Returns dividend / divisor, truncated (toward zero in the signed kind). When remainder
   // is not null it receives dividend - quotient * divisor (sign of the dividend). A zero
   // divisor gives 0 and leaves the remainder alone; a quotient too large to hold wraps.
   static FixedPoint128 DivideInternal(const FixedPoint128& dividend, const FixedPoint128& divisor,
                                       FixedPoint128* remainder)
   {
      if constexpr (IsSigned)
      {
         return divideSigned(dividend, divisor, remainder);
      }
      else
      {
         return divideUnsigned(dividend, divisor, remainder);
      }
   }

private:
   template <unsigned, bool>
   friend class FixedPoint128;

   // The unsigned product of operator*=. Unconstrained, so that the division's remainder can
   // use it in a body that some compilers instantiate for the signed kind as well.
   void multiplyBy(const FixedPoint128& other)
   {
      const uint32_t a[4] = {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
                             static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)};
      const uint32_t b[4] = {
          static_cast<uint32_t>(other.low), static_cast<uint32_t>(other.low >> 32),
          static_cast<uint32_t>(other.high), static_cast<uint32_t>(other.high >> 32)};
      uint64_t acc[4] = {0, 0, 0, 0};

      for (unsigned i = 0; i < 4; ++i)
      {
         if (b[i] == 0)
         {
            continue;
         }
         for (unsigned j = 0; j < 4; ++j)
         {
            const uint64_t product = static_cast<uint64_t>(b[i]) * a[j];
            const unsigned position = i + j;
            if ((position & 1) == 0)
            {
               addWithCarry(acc, position / 2, product);
            }
            else
            {
               addWithCarry(acc, (position - 1) / 2, product << 32);
               addWithCarry(acc, (position + 1) / 2, product >> 32);
            }
         }
      }

      low = acc[1];
      high = acc[2];
      if ((acc[0] >> 63) != 0)
      {
         ++low;
         if (low == 0)
         {
            ++high;
         }
      }
   }

   static void addWithCarry(uint64_t (&acc)[4], unsigned word, uint64_t value)
   {
      for (unsigned w = word; w < 4 && value != 0; ++w)
      {
         const uint64_t sum = acc[w] + value;
         value = (sum < value) ? 1 : 0;
         acc[w] = sum;
      }
   }

   bool isAtLeast(const FixedPoint128& other) const
   {
      return high > other.high || (high == other.high && low >= other.low);
   }

   void subtract(const FixedPoint128& other)
   {
      const uint64_t borrow = (low < other.low) ? 1 : 0;
      low -= other.low;
      high -= other.high + borrow;
   }

   void shiftLeftOne()
   {
      high = (high << 1) | (low >> 63);
      low <<= 1;
   }

   void negate()
   {
      low = 0 - low;
      high = ~high;
      if (low == 0)
      {
         ++high;
      }
   }

   static FixedPoint128 divideUnsigned(const FixedPoint128& dividend, const FixedPoint128& divisor,
                                       FixedPoint128* remainder) requires(!IsSigned)
   {
      if (divisor.isZero())
      {
         return FixedPoint128();
      }
      if (dividend.isZero())
      {
         if (remainder != nullptr)
         {
            *remainder = FixedPoint128();
         }
         return FixedPoint128();
      }

      // Normalise the divisor so that its bit 127 is set.
      FixedPoint128 d = divisor;
      unsigned shift = 0;
      if (d.high == 0)
      {
         d.RightShift(-64, false);
         shift += 64;
      }
      while ((d.high >> 32) == 0)
      {
         d.RightShift(-32, false);
         shift += 32;
      }
      while ((d.high >> 48) == 0)
      {
         d.RightShift(-16, false);
         shift += 16;
      }
      while ((d.high >> 63) == 0)
      {
         d.RightShift(-1, false);
         shift += 1;
      }

      // Restoring division; carry holds the bit shifted out of the top of r.
      FixedPoint128 r = dividend;
      FixedPoint128 q;
      bool carry = false;
      const unsigned steps = shift + FractionBits + 1;
      for (unsigned step = 0; step < steps; ++step)
      {
         if (carry || r.isAtLeast(d))
         {
            r.subtract(d);
            q.low |= 1;
         }
         if (step + 1 < steps)
         {
            carry = (r.high >> 63) != 0;
            q.shiftLeftOne();
            r.shiftLeftOne();
         }
      }

      if (remainder != nullptr)
      {
         FixedPoint128 product = q;
         product.multiplyBy(divisor);
         FixedPoint128 rest = dividend;
         rest.subtract(product);
         *remainder = rest;
      }
      return q;
   }

   static FixedPoint128 divideSigned(const FixedPoint128& dividend, const FixedPoint128& divisor,
                                     FixedPoint128* remainder) requires(IsSigned)
   {
      typedef FixedPoint128<FractionBits, false> Magnitude;

      if (divisor.isZero())
      {
         return FixedPoint128();
      }
      if (dividend.isZero())
      {
         if (remainder != nullptr)
         {
            *remainder = FixedPoint128();
         }
         return FixedPoint128();
      }

      const bool dividendNegative = (dividend.high >> 63) != 0;
      const bool divisorNegative = (divisor.high >> 63) != 0;
      Magnitude n(dividend.low, dividend.high);
      Magnitude d(divisor.low, divisor.high);
      if (dividendNegative)
      {
         n.negate();
      }
      if (divisorNegative)
      {
         d.negate();
      }

      Magnitude rest;
      const Magnitude q = Magnitude::DivideInternal(n, d, remainder != nullptr ? &rest : nullptr);

      FixedPoint128 quotient(q.low, q.high);
      if (dividendNegative != divisorNegative)
      {
         quotient.negate();
      }
      if (remainder != nullptr)
      {
         FixedPoint128 r(rest.low, rest.high);
         if (dividendNegative)
         {
            r.negate();
         }
         *remainder = r;
      }
      return quotient;
   }
};

}  // namespace qvtypes

#endif
