#include <storageMapGenerator/CRC32Checksum.h>

#include <stddef.h>

namespace storagemap
{

namespace
{

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the eight-byte step reads words in little-endian order");

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Long runs go through five lanes of eight-byte words: lane k takes the words k, k + 5, k + 10...
// Each lane's CRC register steps over its word and the four words of the other lanes, read as
// zeros, in one table step, so the five lanes' steps do not wait for each other; at the end the
// lanes are folded into one register in the order of their last words.
constexpr unsigned kLanes = 5;
constexpr unsigned kLaneWord = 8;
constexpr unsigned kOtherLanesBytes = kLaneWord * (kLanes - 1);

// A lane step looks its word up in 11-bit slices (six loads for eight bytes instead of eight):
// the table loads, not the arithmetic, bound the loop. The six slice tables of a lane take 42 KiB.
constexpr unsigned kSliceBits = 11;
constexpr unsigned kSlices = (64 + kSliceBits - 1) / kSliceBits;
constexpr uint32_t kSliceMask = (1u << kSliceBits) - 1;

// word[s][b]: the CRC contribution of byte b followed by s zero bytes (word[0] is the byte
// table of the polynomial); lane[k][i]: that of the word whose bits 11k.. hold i (the rest
// zero), followed by kOtherLanesBytes zero bytes.
struct Tables
{
   uint32_t word[8][256];
   uint32_t lane[kSlices][1u << kSliceBits];
};

constexpr uint32_t stepZeroByte(const Tables& tables, uint32_t crc)
{
   return (crc >> 8) ^ tables.word[0][crc & 0xFFu];
}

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
      for (unsigned zeros = 1; zeros < 8; ++zeros)
      {
         crc = stepZeroByte(tables, crc);
         tables.word[zeros][b] = crc;
      }
   }
   // The contribution of each bit of a lane's word; a slice's entry is the sum of its bits'.
   uint32_t bitContribution[64] = {};
   for (unsigned bit = 0; bit < 64; ++bit)
   {
      uint32_t crc = tables.word[7 - bit / 8][1u << (bit % 8)];
      for (unsigned zeros = 0; zeros < kOtherLanesBytes; ++zeros)
      {
         crc = stepZeroByte(tables, crc);
      }
      bitContribution[bit] = crc;
   }
   for (unsigned slice = 0; slice < kSlices; ++slice)
   {
      for (uint32_t i = 0; i <= kSliceMask; ++i)
      {
         uint32_t crc = 0;
         for (unsigned b = 0; b < kSliceBits && slice * kSliceBits + b < 64; ++b)
         {
            crc ^= (i >> b & 1u) != 0 ? bitContribution[slice * kSliceBits + b] : 0;
         }
         tables.lane[slice][i] = crc;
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

// The register after eight bytes (word, little-endian) followed by nothing: the next word of
// one run. The bytes are taken from the bottom of one register shifted down a byte at a time (a byte
// costs a zero-extension, a shift and a table load folded into the xor).
inline uint32_t stepWord(uint32_t crc, uint64_t word)
{
   const uint32_t (&t)[8][256] = kTables.word;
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

// The register after eight bytes of one lane followed by the other lanes' words as zeros.
inline uint32_t stepLane(uint32_t crc, uint64_t word)
{
   const uint64_t v = word ^ crc;
   uint32_t r = 0;
   for (unsigned slice = 0; slice < kSlices; ++slice)
   {
      r ^= kTables.lane[slice][(v >> (slice * kSliceBits)) & kSliceMask];
   }
   return r;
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
      // Every round but the last in five lanes; lane 0 starts from the register so far.
      const uint64_t rounds = size / kRound - 1;
      uint32_t lanes[kLanes] = {c};
      for (uint64_t round = 0; round < rounds; ++round)
      {
         for (unsigned k = 0; k < kLanes; ++k)
         {
            lanes[k] = stepLane(lanes[k], loadWord(p + k * kLaneWord));
         }
         p += kRound;
      }
      // Lane k's register stands just before its word of the last round, at p + 8k: the last
      // round's words, one run, take in each next lane's register at its word.
      c = lanes[0];
      for (unsigned k = 0; k < kLanes; ++k)
      {
         c = stepWord(c, loadWord(p + k * kLaneWord)) ^ (k + 1 < kLanes ? lanes[k + 1] : 0);
      }
      p += kRound;
      size -= (rounds + 1) * kRound;
   }
   while (size >= 8)
   {
      c = stepWord(c, loadWord(p));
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
