#include <storageMapGenerator/CRC32Checksum.h>

#include <stddef.h>

namespace storagemap
{

namespace
{

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the eight-byte step reads words in little-endian order");

constexpr uint32_t kPolynomial = 0xEDB88320u;

// table[0] is the byte table of the polynomial; table[s][b] is the CRC contribution of byte
// b followed by s zero bytes.
struct Tables
{
   uint32_t table[8][256];
};

constexpr Tables makeTables()
{
   Tables tables{};
   for (uint32_t b = 0; b < 256; ++b)
   {
      uint32_t crc = b;
      for (int bit = 0; bit < 8; ++bit)
      {
         crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
      }
      tables.table[0][b] = crc;
   }
   for (uint32_t b = 0; b < 256; ++b)
   {
      for (int s = 1; s < 8; ++s)
      {
         const uint32_t previous = tables.table[s - 1][b];
         tables.table[s][b] = (previous >> 8) ^ tables.table[0][previous & 0xFFu];
      }
   }
   return tables;
}

constexpr Tables kTables = makeTables();

static_assert(kTables.table[0][1] == 0x77073096u, "byte table of the standard polynomial");

inline uint32_t stepByte(uint32_t crc, uint8_t byte)
{
   return kTables.table[0][(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

}  // namespace

uint32_t CRC32Checksum::extend(uint32_t crc, const void* data, uint64_t size)
{
   const uint8_t* p = static_cast<const uint8_t*>(data);
   uint32_t c = ~crc;
   while (size != 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0)
   {
      c = stepByte(c, *p++);
      --size;
   }
   const uint32_t(&t)[8][256] = kTables.table;
   while (size >= 8)
   {
      uint64_t word;
      __builtin_memcpy(&word, p, sizeof word);
      const uint32_t low = static_cast<uint32_t>(word) ^ c;
      const uint32_t high = static_cast<uint32_t>(word >> 32);
      c = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
          t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
          t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
      p += 8;
      size -= 8;
   }
   while (size != 0)
   {
      c = stepByte(c, *p++);
      --size;
   }
   return ~c;
}

uint32_t CRC32Checksum::compute(const void* data, uint64_t size, nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || data == nullptr)
   {
      return 0xFFFFFFFFu;
   }
   return extend(0, data, size);
}

}  // namespace storagemap
