// The storage maps' CRC-32 against zlib's crc32: the check value, every length and alignment
// around the eight-byte step and the lane loop, continuation across fragments, and a
// hardware-state check's worth of bytes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <storageMapGenerator/CRC32Checksum.h>
#include <qvtest.h>
#include <thread_cpu_clock.h>

namespace
{

using nQVBRALS100::tStatus;
using storagemap::CRC32Checksum;

uint32_t zlibCrc(const uint8_t* data, size_t size, uint32_t crc = 0)
{
   return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
   std::mt19937 random(seed);
   std::vector<uint8_t> bytes(size);
   for (uint8_t& b : bytes)
   {
      b = static_cast<uint8_t>(random());
   }
   return bytes;
}

class Crc32Test : public qvtest::KernelHeapTest
{
};

TEST_F(Crc32Test, CheckValueAndFailureResult)
{
   CRC32Checksum checksum;
   tStatus status;
   EXPECT_EQ(checksum.compute("123456789", 9, status), 0xCBF43926u);
   EXPECT_EQ(checksum.compute("", 0, status), 0u);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(checksum.compute(nullptr, 9, status), 0xFFFFFFFFu);
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   EXPECT_EQ(checksum.compute("123456789", 9, fatal), 0xFFFFFFFFu);
   EXPECT_EQ(fatal.getCode(), -52005);
}

TEST_F(Crc32Test, AgreesWithZlibAtEveryLengthAndAlignment)
{
   const std::vector<uint8_t> bytes = randomBytes(4096 + 64, 17);
   CRC32Checksum checksum;
   tStatus status;
   for (size_t start = 0; start < 16; ++start)
   {
      // Up to several rounds of the four-lane loop, with every remainder after them.
      for (size_t size = 0; size < 300; ++size)
      {
         ASSERT_EQ(checksum.compute(bytes.data() + start, size, status),
                   zlibCrc(bytes.data() + start, size))
             << "start " << start << " size " << size;
      }
      ASSERT_EQ(checksum.compute(bytes.data() + start, 4096, status),
                zlibCrc(bytes.data() + start, 4096));
   }
   // Erased flash.
   const std::vector<uint8_t> erased(0x1000 - 4, 0xFF);
   EXPECT_EQ(checksum.compute(erased.data(), erased.size(), status),
             zlibCrc(erased.data(), erased.size()));
}

TEST_F(Crc32Test, ContinuesAcrossFragmentsAsZlibDoes)
{
   const std::vector<uint8_t> bytes = randomBytes(1000, 5);
   for (size_t cut : {0u, 1u, 7u, 8u, 9u, 511u, 999u, 1000u})
   {
      const uint32_t first = CRC32Checksum::extend(0, bytes.data(), cut);
      EXPECT_EQ(first, zlibCrc(bytes.data(), cut));
      EXPECT_EQ(CRC32Checksum::extend(first, bytes.data() + cut, bytes.size() - cut),
                zlibCrc(bytes.data(), bytes.size()))
          << cut;
   }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Against zlib (an optimised system library) only an optimised build of ours compares: the
// lane loop's table loads cost many times their optimised time unoptimised.
#if defined(__OPTIMIZE__)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// The checksum pass of a hardware-state check reads 622,592 bytes; it must stay far below the
// time of the flash reads, and not fall behind zlib's own table-driven code by much.
TEST_F(Crc32Test, ChecksumPassOverTheCheckedMapsIsFast)
{
   const std::vector<uint8_t> bytes = randomBytes(622592, 9);
   CRC32Checksum checksum;
   tStatus status;
   // The thread's processor time: the waits of a loaded machine are not the code's.
   using Clock = qvtest::ThreadCpuClock;
   auto best = [&](auto&& run)
   {
      Clock::duration fastest = Clock::duration::max();
      for (int i = 0; i < 5; ++i)
      {
         const Clock::time_point start = Clock::now();
         run();
         fastest = std::min(fastest, Clock::now() - start);
      }
      return std::chrono::duration<double, std::micro>(fastest).count();
   };
   uint32_t ours = 0;
   uint32_t theirs = 0;
   const double oursUs = best([&] { ours = checksum.compute(bytes.data(), bytes.size(), status); });
   const double zlibUs = best([&] { theirs = zlibCrc(bytes.data(), bytes.size()); });
   EXPECT_EQ(ours, theirs);
   RecordProperty("crc32_us", std::to_string(oursUs));
   RecordProperty("zlib_us", std::to_string(zlibUs));
   // Generous bounds: sanitizer builds and a shared machine. ThreadSanitizer slows every
   // memory access of ours (instrumented) and none of zlib's, and an unoptimised build slows
   // ours alone, so only the first holds there (the benchmark program compares the release
   // build with zlib).
   EXPECT_LT(oursUs, 50000.0);
   if (!kThreadSanitizer && kOptimised)
   {
      EXPECT_LT(oursUs, 8 * zlibUs + 2000.0)
          << "ours " << oursUs << " us, zlib " << zlibUs << " us";
   }
}

}  // namespace
