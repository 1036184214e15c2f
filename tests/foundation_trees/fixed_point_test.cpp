// 128-bit fixed point: shifts, rounded multiplication and truncating division, checked
// against 128-bit compiler arithmetic and 256-bit products computed here.

#include <qvtypes/FixedPoint128.h>

#include <gtest/gtest.h>

#include <random>

#include "qvtest.h"

namespace
{

typedef qvtypes::FixedPoint128<64, false> UFix;
typedef qvtypes::FixedPoint128<64, true> SFix;
typedef unsigned __int128 u128;
typedef __int128 s128;

u128 raw(const UFix& v)
{
   return (u128(v.high) << 64) | v.low;
}
s128 raw(const SFix& v)
{
   return s128((u128(v.high) << 64) | v.low);
}
UFix ufix(u128 r)
{
   return UFix(uint64_t(r), uint64_t(r >> 64));
}
SFix sfix(s128 r)
{
   return SFix(uint64_t(u128(r)), uint64_t(u128(r) >> 64));
}

// 256-bit unsigned value, word 0 least significant.
struct U256
{
   uint64_t w[4] = {0, 0, 0, 0};
};

void add256(U256& acc, unsigned word, u128 value)
{
   for (unsigned i = word; i < 4 && value != 0; ++i)
   {
      u128 sum = u128(acc.w[i]) + uint64_t(value);
      acc.w[i] = uint64_t(sum);
      value = (value >> 64) + (sum >> 64);
   }
}

U256 mul256(u128 a, u128 b)
{
   const uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64);
   const uint64_t b0 = uint64_t(b), b1 = uint64_t(b >> 64);
   U256 p;
   add256(p, 0, u128(a0) * b0);
   add256(p, 1, u128(a0) * b1);
   add256(p, 1, u128(a1) * b0);
   add256(p, 2, u128(a1) * b1);
   return p;
}

int cmp256(const U256& a, const U256& b)
{
   for (int i = 3; i >= 0; --i)
   {
      if (a.w[i] != b.w[i])
      {
         return a.w[i] < b.w[i] ? -1 : 1;
      }
   }
   return 0;
}

// Product in 64 fraction bits, rounded half up, wrapped to 128 bits.
u128 referenceMultiply(u128 a, u128 b)
{
   const U256 p = mul256(a, b);
   u128 r = (u128(p.w[2]) << 64) | p.w[1];
   return r + (p.w[0] >> 63);
}

// q is floor(n * 2^64 / d) when q*d <= n*2^64 < q*d + d (no wrap).
::testing::AssertionResult isTruncatedQuotient(u128 n, u128 d, u128 q)
{
   U256 scaled;
   scaled.w[1] = uint64_t(n);
   scaled.w[2] = uint64_t(n >> 64);
   U256 lowBound = mul256(q, d);
   U256 highBound = lowBound;
   add256(highBound, 0, d);
   if (cmp256(lowBound, scaled) <= 0 && cmp256(scaled, highBound) < 0)
   {
      return ::testing::AssertionSuccess();
   }
   return ::testing::AssertionFailure() << "quotient is not floor(n * 2^64 / d)";
}

u128 randomU128(std::mt19937_64& rng)
{
   // Mix full-width values with short ones so that small magnitudes are exercised too.
   u128 v = (u128(rng()) << 64) | rng();
   return v >> (rng() % 128);
}

s128 randomS128(std::mt19937_64& rng)
{
   s128 v = s128(randomU128(rng));
   return (rng() & 1) ? -v : v;
}

const uint64_t kAllOnes = ~uint64_t(0);

// The arithmetic allocates nothing; the fixture still checks the kernel heap.
class FixedPoint128Test : public qvtest::KernelHeapTest
{
};

TEST_F(FixedPoint128Test, ShiftVectors)
{
   UFix u(5, 7);
   u.RightShift(64, false);
   EXPECT_EQ(u, UFix(7, 0));
   u = UFix(5, 7);
   u.RightShift(-64, false);
   EXPECT_EQ(u, UFix(0, 5));

   SFix minusOne(kAllOnes, kAllOnes);
   SFix s = minusOne;
   s.RightShift(1, true);
   EXPECT_EQ(s, minusOne);

   s = sfix(-12345);
   s.RightShift(200, true);
   EXPECT_EQ(s, minusOne);
   s = sfix(12345);
   s.RightShift(200, true);
   EXPECT_EQ(s, SFix());
   // Not arithmetic: a negative value fills with zeros.
   s = sfix(-12345);
   s.RightShift(200, false);
   EXPECT_EQ(s, SFix());
   // The unsigned kind fills with its bit 127 when asked for an arithmetic shift.
   u = UFix(0, 0x8000000000000000ull);
   u.RightShift(130, true);
   EXPECT_EQ(u, UFix(kAllOnes, kAllOnes));

   s = SFix(0x1234, 0x5678);
   s.RightShift(-128, true);
   EXPECT_EQ(s, SFix());
   s = SFix(0x1235, 0x5678);
   s.RightShift(-127, false);
   EXPECT_EQ(s, SFix(0, 0x8000000000000000ull));
   s = SFix(0x1234, 0x5678);
   s.RightShift(0, true);
   EXPECT_EQ(s, SFix(0x1234, 0x5678));
}

TEST_F(FixedPoint128Test, ShiftMatchesCompilerArithmetic)
{
   std::mt19937_64 rng(1);
   for (int iteration = 0; iteration < 20000; ++iteration)
   {
      const u128 value = (u128(rng()) << 64) | rng();
      const int count = int(rng() % 301) - 150;
      const bool arithmetic = rng() & 1;
      const bool negative = (value >> 127) != 0;

      u128 expected;
      if (count == 0)
      {
         expected = value;
      }
      else if (count < -127)
      {
         expected = 0;
      }
      else if (count < 0)
      {
         expected = value << -count;
      }
      else if (count >= 128)
      {
         expected = (arithmetic && negative) ? ~u128(0) : 0;
      }
      else
      {
         expected = arithmetic ? u128(s128(value) >> count) : value >> count;
      }

      UFix u = ufix(value);
      u.RightShift(count, arithmetic);
      ASSERT_EQ(raw(u), expected) << "count " << count << " arithmetic " << arithmetic;
      SFix s = sfix(s128(value));
      s.RightShift(count, arithmetic);
      ASSERT_EQ(u128(raw(s)), expected) << "count " << count << " arithmetic " << arithmetic;
   }
}

TEST_F(FixedPoint128Test, MultiplyVectors)
{
   const uint64_t half = 0x8000000000000000ull;
   UFix a(half, 1);  // 1.5
   a *= UFix(half, 1);
   EXPECT_EQ(a, UFix(0x4000000000000000ull, 2));  // 2.25

   UFix smallest(1, 0);
   smallest *= UFix(half, 0);  // x 0.5, the half rounds up
   EXPECT_EQ(smallest, UFix(1, 0));

   smallest = UFix(1, 0);
   smallest *= UFix(half - 1, 0);  // just below 0.5
   EXPECT_EQ(smallest, UFix(0, 0));

   // 2^127 x 2 wraps to 0; 3 x 5 = 15.
   UFix big(0, half);
   big *= UFix(0, 2);
   EXPECT_EQ(big, UFix());
   UFix three(0, 3);
   three *= UFix(0, 5);
   EXPECT_EQ(three, UFix(0, 15));
}

TEST_F(FixedPoint128Test, MultiplyMatchesWideProduct)
{
   std::mt19937_64 rng(2);
   for (int iteration = 0; iteration < 20000; ++iteration)
   {
      const u128 a = randomU128(rng);
      const u128 b = randomU128(rng);
      UFix x = ufix(a);
      x *= ufix(b);
      ASSERT_EQ(raw(x), referenceMultiply(a, b));
   }
}

TEST_F(FixedPoint128Test, DivideVectors)
{
   SFix rem(0xdead, 0xbeef);
   SFix q = SFix::DivideInternal(sfix(s128(1) << 64), sfix(s128(3) << 64), nullptr);
   EXPECT_EQ(q, SFix(0x5555555555555555ull, 0));
   q = SFix::DivideInternal(sfix(-(s128(1) << 64)), sfix(s128(3) << 64), nullptr);
   EXPECT_EQ(raw(q), -s128(0x5555555555555555ull));

   // Division by zero answers 0 and leaves the remainder untouched.
   q = SFix::DivideInternal(sfix(s128(7) << 64), SFix(), &rem);
   EXPECT_EQ(q, SFix());
   EXPECT_EQ(rem, SFix(0xdead, 0xbeef));
   UFix urem(0xdead, 0xbeef);
   UFix uq = UFix::DivideInternal(UFix(0, 7), UFix(), &urem);
   EXPECT_EQ(uq, UFix());
   EXPECT_EQ(urem, UFix(0xdead, 0xbeef));

   // 0 / 5 gives 0 with remainder 0.
   q = SFix::DivideInternal(SFix(), SFix(0, 5), &rem);
   EXPECT_EQ(q, SFix());
   EXPECT_EQ(rem, SFix());
   urem = UFix(1, 1);
   uq = UFix::DivideInternal(UFix(), UFix(0, 5), &urem);
   EXPECT_EQ(uq, UFix());
   EXPECT_EQ(urem, UFix());

   // 1 / smallest positive value would be 2^64 and wraps to 0.
   uq = UFix::DivideInternal(UFix(0, 1), UFix(1, 0), nullptr);
   EXPECT_EQ(uq, UFix());
   q = SFix::DivideInternal(SFix(0, 1), SFix(1, 0), nullptr);
   EXPECT_EQ(q, SFix());

   // 7 / 2 = 3.5 with remainder 0; -7 / 2 = -3.5.
   uq = UFix::DivideInternal(UFix(0, 7), UFix(0, 2), &urem);
   EXPECT_EQ(uq, UFix(0x8000000000000000ull, 3));
   EXPECT_EQ(urem, UFix());
   q = SFix::DivideInternal(sfix(-(s128(7) << 64)), sfix(s128(2) << 64), &rem);
   EXPECT_EQ(raw(q), -((s128(7) << 63)));
   EXPECT_EQ(rem, SFix());
}

TEST_F(FixedPoint128Test, UnsignedDivideMatchesCompilerArithmetic)
{
   std::mt19937_64 rng(3);
   for (int iteration = 0; iteration < 5000; ++iteration)
   {
      // Dividend below 2^64: the scaled dividend fits 128 bits, so the compiler divides it.
      const u128 n = u128(rng()) >> (rng() % 64);
      u128 d = randomU128(rng);
      if (d == 0)
      {
         d = 1;
      }
      UFix rem;
      const UFix q = UFix::DivideInternal(ufix(n), ufix(d), &rem);
      ASSERT_EQ(raw(q), (n << 64) / d);
      ASSERT_EQ(raw(rem), n - referenceMultiply(raw(q), d));
   }
   for (int iteration = 0; iteration < 5000; ++iteration)
   {
      // Full-width operands whose quotient fits: checked by its defining bounds.
      const u128 n = randomU128(rng);
      u128 d = randomU128(rng);
      if ((n >> 64) >= d)
      {
         d = (n >> 64) + 1 + (d >> 70);
      }
      UFix rem;
      const UFix q = UFix::DivideInternal(ufix(n), ufix(d), &rem);
      ASSERT_TRUE(isTruncatedQuotient(n, d, raw(q)));
      ASSERT_EQ(raw(rem), n - referenceMultiply(raw(q), d));
   }
}

TEST_F(FixedPoint128Test, SignedDivideTruncatesTowardZero)
{
   std::mt19937_64 rng(4);
   for (int iteration = 0; iteration < 5000; ++iteration)
   {
      // |n| below 2^63 so that n * 2^64 fits a signed 128-bit value.
      s128 n = s128(rng() >> (1 + rng() % 63));
      if (rng() & 1)
      {
         n = -n;
      }
      s128 d = randomS128(rng);
      if (d == 0)
      {
         d = -1;
      }
      SFix rem;
      const SFix q = SFix::DivideInternal(sfix(n), sfix(d), &rem);
      const s128 expected = s128(u128(n) << 64) / d;  // C++ division truncates toward zero
      ASSERT_EQ(raw(q), expected);

      // The remainder is computed from the magnitudes and carries the dividend's sign.
      const u128 magN = n < 0 ? u128(-n) : u128(n);
      const u128 magD = d < 0 ? u128(0) - u128(d) : u128(d);
      const u128 magQ = expected < 0 ? u128(-expected) : u128(expected);
      const u128 magR = magN - referenceMultiply(magQ, magD);
      ASSERT_EQ(u128(raw(rem)), n < 0 ? u128(0) - magR : magR);
   }
}

TEST_F(FixedPoint128Test, SignedDivideOfMostNegativeValue)
{
   // -2^63 / 2^63 (integers) = -1: the most negative dividend's magnitude survives negation.
   const s128 minValue = s128(u128(1) << 127);
   SFix q = SFix::DivideInternal(sfix(minValue), sfix(s128(u128(1) << 126)), nullptr);
   EXPECT_EQ(raw(q), -(s128(2) << 64));
   q = SFix::DivideInternal(sfix(minValue), sfix(minValue), nullptr);
   EXPECT_EQ(raw(q), s128(1) << 64);
}

}  // namespace
