/*
 * Builds FPGA images from a small pseudo-random generator and checks them again, with one CRC-32
 * serving both sides. make fills the body first and the header last, because the checksum field
 * depends on the finished body. isValid recomputes that checksum and compares it with the stored
 * one. The lookup tables are built on first use and then shared read-only, while the generator's
 * state is local to a make call, so equal arguments give equal bytes.
 */
#include <board/fpga_image.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qvsim::board::fpga_image
{

namespace
{

constexpr size_t kBlock = 256;
constexpr size_t kFrames = 4;

// Eight tables for the CRC taken eight bytes at a time: table 0 is the byte-wise table, and
// table k gives the CRC of a byte followed by k zero bytes.
typedef std::array<std::array<uint32_t, 256>, 8> CrcTables;

const CrcTables& crcTables()
{
   static const CrcTables tables = []
   {
      CrcTables t{};
      for (uint32_t i = 0; i < 256; ++i)
      {
         uint32_t c = i;
         for (int k = 0; k < 8; ++k)
         {
            // Byte 0x80 shifts down to 1 in seven rounds and the eighth yields 0xEDB88320, so
            // t[0][0x80] is the polynomial itself.
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
         }
         t[0][i] = c;
      }
      for (uint32_t i = 0; i < 256; ++i)
      {
         for (size_t k = 1; k < t.size(); ++k)
         {
            t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
         }
      }
      return t;
   }();
   return tables;
}

uint64_t next(uint64_t& state)
{
   // xorshift64*
   state ^= state >> 12;
   state ^= state << 25;
   state ^= state >> 27;
   return state * 0x2545F4914F6CDD1Dull;
}

void put32(std::vector<uint8_t>& image, size_t offset, uint32_t value)
{
   for (unsigned i = 0; i < 4; ++i)
   {
      image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
   }
}

uint32_t get32(const uint8_t* image, size_t offset)
{
   uint32_t value = 0;
   for (unsigned i = 0; i < 4; ++i)
   {
      value |= static_cast<uint32_t>(image[offset + i]) << (8 * i);
   }
   return value;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size)
{
   const CrcTables& t = crcTables();
   uint32_t c = 0xFFFFFFFFu;
   size_t i = 0;
   for (; i + 8 <= size; i += 8)
   {
      // The running CRC folds into the first four bytes only. The byte at data[i] still has seven
      // bytes after it, hence table 7, and the last of the eight uses table 0.
      const uint32_t low = c ^ get32(data, i);
      const uint32_t high = get32(data, i + 4);
      c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
   }
   // 20 bytes take two rounds above and four here; for size 0 neither loop runs and the result is
   // 0.
   for (; i < size; ++i)
   {
      c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
   }
   return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> make(uint32_t target, uint64_t size, uint64_t seed, unsigned randomPercent)
{
   std::vector<uint8_t> image(size < kHeaderSize ? kHeaderSize : size, 0);
   // Bit 0 is forced on because xorshift never leaves a zero state.
   uint64_t state = (seed ^ (0x9E3779B97F4A7C15ull * (target + 1))) | 1;
   uint8_t frames[kFrames][kBlock];
   for (auto& frame : frames)
   {
      for (uint8_t& byte : frame)
      {
         byte = static_cast<uint8_t>(next(state));
      }
   }
   for (size_t at = kHeaderSize; at < image.size(); at += kBlock)
   {
      // The last block may be short: 2192012 bytes leave a body of 2191980, which is 8562 blocks
      // and 108 bytes.
      const size_t n = std::min(kBlock, image.size() - at);
      const uint64_t pick = next(state);
      if (pick % 100 < randomPercent)
      {
         for (size_t i = 0; i < n; ++i)
         {
            image[at + i] = static_cast<uint8_t>(next(state) >> 24);
         }
      }
      else
      {
         std::memcpy(&image[at], frames[(pick >> 8) % kFrames], n);
      }
   }
   std::memcpy(image.data(), kImageMagic, sizeof kImageMagic);
   put32(image, kTargetOffset, target);
   put32(image, kSizeOffset, static_cast<uint32_t>(image.size()));
   put32(image, kCrcOffset, crc32(image.data() + kHeaderSize, image.size() - kHeaderSize));
   return image;
}

std::vector<uint8_t> makeBoardImage(uint32_t target)
{
   return target == kNonIsolatedTarget ? make(target, kNonIsolatedImageSize, 5917, 37)
                                       : make(target, kIsolatedImageSize, 5917, 49);
}

bool isValid(const uint8_t* image, uint64_t size, uint32_t target, uint64_t expectedSize)
{
   // The size tests come first, so a buffer shorter than the header never reaches memcmp or get32.
   if (size != expectedSize || size < kHeaderSize ||
       std::memcmp(image, kImageMagic, sizeof kImageMagic) != 0)
   {
      return false;
   }
   return get32(image, kTargetOffset) == target && get32(image, kSizeOffset) == size &&
          get32(image, kCrcOffset) == crc32(image + kHeaderSize, size - kHeaderSize);
}

}  // namespace qvsim::board::fpga_image
