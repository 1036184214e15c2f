#include <storageMapGenerator/CRC32Checksum.h>

#include <stddef.h>

namespace storagemap
{

namespace
{

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the eight-byte step reads words in little-endian order");

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Long runs go through four lanes of eight-byte words: lane k takes the words k, k + 4, k + 8...
// Each lane's CRC register steps over its word and the three words of the other lanes, read as
// zeros, in one table step, so the four lanes' steps do not wait for each other; at the end the
// lanes are folded into one register in the order of their last words.
constexpr unsigned kLanes = 4;
constexpr unsigned kLaneWord = 8;
constexpr unsigned kOtherLanesBytes = kLaneWord * (kLanes - 1);
static_assert(kOtherLanesBytes >= 8, "the lane tables are made beyond the word tables");

// word[s][b]: the CRC contribution of byte b followed by s zero bytes (word[0] is the byte
// table of the polynomial); lane[s][b]: the same followed by kOtherLanesBytes more zero bytes.
struct Tables
{
   uint32_t word[8][256];
   uint32_t lane[8][256];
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
      tables.word[0][b] = crc;
   }
   for (uint32_t b = 0; b < 256; ++b)
   {
      uint32_t crc = tables.word[0][b];
      for (unsigned zeros = 1; zeros < 8 + kOtherLanesBytes; ++zeros)
      {
         crc = (crc >> 8) ^ tables.word[0][crc & 0xFFu];
         if (zeros < 8)
         {
            tables.word[zeros][b] = crc;
         }
         if (zeros >= kOtherLanesBytes)
         {
            tables.lane[zeros - kOtherLanesBytes][b] = crc;
         }
      }
   }
   return tables;
}

constexpr Tables kTables = makeTables();

static_assert(kTables.word[0][1] == 0x77073096u, "byte table of the standard polynomial");

inline uint32_t stepByte(uint32_t crc, uint8_t byte)
{
   return kTables.word[0][(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

inline uint64_t loadWord(const uint8_t* p)
{
   uint64_t word;
   __builtin_memcpy(&word, p, sizeof word);
   return word;
}

// The register after eight bytes (word, little-endian) with the table set t: word for the next
// word of one run, lane for the next word of the same lane.
// The bytes are taken from the bottom of one register shifted down a byte at a time (a byte
// costs a zero-extension, a shift and a table load folded into the xor).
inline uint32_t stepWord(const uint32_t (&t)[8][256], uint32_t crc, uint64_t word)
{
   uint64_t v = word ^ crc;
   uint32_t r = t[7][v & 0xFFu];
   v >>= 8;
   r ^= t[6][v & 0xFFu];
   v >>= 8;
   r ^= t[5][v & 0xFFu];
   v >>= 8;
   r ^= t[4][v & 0xFFu];
   v >>= 8;
   r ^= t[3][v & 0xFFu];
   v >>= 8;
   r ^= t[2][v & 0xFFu];
   v >>= 8;
   r ^= t[1][v & 0xFFu];
   return r ^ t[0][v >> 8];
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
   constexpr uint64_t kRound = kLanes * kLaneWord;
   if (size >= 2 * kRound)
   {
      // Every round but the last in four lanes; lane 0 starts from the register so far.
      const uint64_t rounds = size / kRound - 1;
      uint32_t lane0 = c;
      uint32_t lane1 = 0;
      uint32_t lane2 = 0;
      uint32_t lane3 = 0;
      for (uint64_t round = 0; round < rounds; ++round)
      {
         lane0 = stepWord(kTables.lane, lane0, loadWord(p));
         lane1 = stepWord(kTables.lane, lane1, loadWord(p + 8));
         lane2 = stepWord(kTables.lane, lane2, loadWord(p + 16));
         lane3 = stepWord(kTables.lane, lane3, loadWord(p + 24));
         p += kRound;
      }
      // Lane k's register stands just before its word of the last round, at p + 8k: the last
      // round's words, one run, take in each next lane's register at its word.
      c = stepWord(kTables.word, lane0, loadWord(p)) ^ lane1;
      c = stepWord(kTables.word, c, loadWord(p + 8)) ^ lane2;
      c = stepWord(kTables.word, c, loadWord(p + 16)) ^ lane3;
      c = stepWord(kTables.word, c, loadWord(p + 24));
      p += kRound;
      size -= (rounds + 1) * kRound;
   }
   while (size >= 8)
   {
      c = stepWord(kTables.word, c, loadWord(p));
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
