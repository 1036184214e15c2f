// The bridge chip's chunky-link lists as the DMA engine reads them from host memory.
//
// A link starts with a 16-byte header {u32 next link's bytes in use, u32 flags (bit 31 last
// link, bit 30 pair flag), u64 next link's bus address} and continues with packed entries up
// to its bytes in use: a transfer entry {u32 size, u32 0, u64 bus address} (16 bytes) or a
// self-configuration entry {u32 data, u32 control with bit 31 set} (8 bytes). An entry's second
// word tells the two apart. All words are little-endian.
//
// The engine (dma_engine.h) and the tests read links through the same functions, so both see
// a list exactly as the format says. A link is read through the simulated IOMMU
// (qvsim::dma::read): link memory that is not mapped for the device is a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim::board
{

namespace link
{
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kLastFlag = 1u << 31;
constexpr uint32_t kPairFlag = 1u << 30;
constexpr uint32_t kSelfConfigFlag = 1u << 31;
constexpr uint32_t kSelfConfigZeroBits = 3u << 29;
constexpr uint32_t kSelfConfigSizeMask = 3u << 27;
constexpr uint32_t kSelfConfigSizeReserved = 3u << 27;
}  // namespace link

struct LinkEntry
{
   bool transfer = true;
   uint32_t size = 0;      // transfer: bytes to move
   uint64_t address = 0;   // transfer: bus address
   uint32_t data = 0;      // self-configuration: data word
   uint32_t control = 0;   // self-configuration: control word
};

struct Link
{
   uint64_t busAddress = 0;
   uint32_t bytesInUse = 0;
   uint32_t nextLinkSize = 0;
   uint32_t flags = 0;
   uint64_t nextLinkAddress = 0;
   std::vector<LinkEntry> entries;

   bool hasNext() const { return nextLinkAddress != 0; }
};

// Reads and checks the link of `bytesInUse` bytes at `busAddress`. False, with the reason,
// when it cannot be read or breaks the format: fewer than 16 bytes, a size that is not 16
// plus a multiple of 8, header flags other than last and pair, a transfer entry that runs
// past the end or moves 0 bytes, a self-configuration entry with bits 29-30 set or the
// reserved size code, a next address without a next size (or the reverse), or a "last"
// header that names a successor.
bool readLink(uint64_t busAddress, uint32_t bytesInUse, Link* out, std::string* error);

// Follows a list from its first link, reading every link once, until a link without a
// successor or a link already visited (a ring). False, with the reason, at the first bad link;
// `links` then holds the good ones before it.
struct ListShape
{
   std::vector<Link> links;
   bool ring = false;
   size_t ringStart = 0;  // index of the link the ring returns to
};
bool walkList(uint64_t firstAddress, uint32_t firstSize, ListShape* out, std::string* error,
              size_t maxLinks = 1000000);

// The bytes one pass of the links [from, links.size()) moves, in order: {bus address, size}.
std::vector<LinkEntry> transfers(const ListShape& shape, size_t from = 0);

}  // namespace qvsim::board
