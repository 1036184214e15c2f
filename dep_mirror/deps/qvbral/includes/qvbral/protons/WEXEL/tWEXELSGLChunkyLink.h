// One chunky link of a bridge-chip DMA list: the host-side descriptor of a slot of link memory
// that begins with a 16-byte header naming the next link and continues with packed entries.
//
// Link format (little-endian words, offsets from the start of the link):
//   header     0 u32 next link's bytes in use (0: no successor)
//              4 u32 flags: bit 31 last link, bit 30 pair flag
//              8 u64 next link's bus address (0: no successor)
//   transfer   {u32 size (never 0), u32 0, u64 bus address}                  16 bytes
//   self-config {u32 data, u32 control: bit 31 | size code << 27 | offset}     8 bytes
// An entry's second word is 0 for a transfer and non-zero for a self-configuration entry, so
// a walker from offset 16 steps 16 or 8 bytes. Entry offsets in findEntryBoundary,
// copyEntries and the pulls count from the first entry (offset 16).
#pragma once

#include <stdint.h>

#include <qvbral/protons/dma/tDMAMap.h>
#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

// The first link of a list as a channel takes it: bus address and bytes in use.
struct tLinkInformation
{
   uint64_t address;
   uint32_t size;
};

class tWEXELSGLChunkyLink
{
public:
   struct tHeaderData
   {
      uint32_t nextLinkSize;
      uint32_t flags;
      uint64_t nextLinkAddress;
   };

   static constexpr uint32_t kHeaderSize = 16;
   static constexpr uint32_t kTransferEntrySize = 16;
   static constexpr uint32_t kSelfConfigEntrySize = 8;
   static constexpr uint32_t kMinimumLinkSize = 32;
   static constexpr uint32_t kLastLinkFlag = 0x80000000u;
   static constexpr uint32_t kPairFlag = 0x40000000u;
   static constexpr uint32_t kSelfConfigFlag = 0x80000000u;
   static constexpr uint32_t kSelfConfigLocalOffsetMask = 0x07FFFFFFu;
   static constexpr uint32_t kSelfConfigSizeReserved = 0x18000000u;
   // Size code of a self-configuration entry by byte depth (0 to 4).
   static const uint32_t sizeBits[5];

   // Appends itself after `previous` (when given), whose last-link flag it clears. Asserts a
   // host address and a segment of at least 32 bytes.
   tWEXELSGLChunkyLink(tWEXELSGLChunkyLink* previous, const tDMASegment& linkMemory,
                       void* linkVirtualAddress, nQVBRALS100::tStatus& status);

   void reset();
   // kStatusMemoryFull when fewer than 16 bytes are left; nothing written then.
   void addTransfer(uint64_t busAddress, uint32_t size, nQVBRALS100::tStatus& status);
   // kStatusMemoryFull when fewer than 8 bytes are left (entry offset 0).
   void addSelfConfig(uint32_t localOffset, uint32_t data, uint32_t byteDepth,
                      uint32_t& entryOffset, nQVBRALS100::tStatus& status);
   // Keeps the first entryBytes bytes of entries (an entry boundary) and drops the rest.
   void keepEntries(uint32_t entryBytes);
   void writeHeader();
   // A successor clears the last-link flag; none sets it.
   void setNext(tWEXELSGLChunkyLink* next);
   void setPairFlag();
   bool hasPairFlag() const;
   static uint32_t expandSelfConfigData(uint32_t data, uint32_t byteDepth);
   uint32_t findEntryBoundary(uint32_t offset) const;
   uint32_t copyEntries(uint32_t sourceOffset, tWEXELSGLChunkyLink& destination,
                        uint32_t byteLimit);
   void pullFromNext(uint32_t targetSize, tWEXELSGLChunkyLink* stopLink);
   void pullFromPrevious(uint32_t targetSize);

   tWEXELSGLChunkyLink* getNext() const { return _next; }
   tWEXELSGLChunkyLink* getPrevious() const { return _previous; }
   void setPrevious(tWEXELSGLChunkyLink* previous) { _previous = previous; }
   tHeaderData* getHeader() const { return static_cast<tHeaderData*>(_linkVirtualAddress); }
   bool isEmpty() const { return _bytesInUse == kHeaderSize; }
   uint32_t getBytesInUse() const { return _bytesInUse; }
   uint32_t getEntryBytes() const { return _bytesInUse - kHeaderSize; }
   const tDMASegment& getLinkMemory() const { return _linkMemory; }
   uint32_t getRoom() const { return static_cast<uint32_t>(_linkMemory.length) - _bytesInUse; }

private:
   uint8_t* entries() const { return static_cast<uint8_t*>(_linkVirtualAddress) + kHeaderSize; }
   // The second word of the entry at an entry offset.
   uint32_t secondWord(uint32_t entryOffset) const;
   uint32_t entrySizeAt(uint32_t entryOffset) const;

   uint32_t _bytesInUse;
   tWEXELSGLChunkyLink* _previous;
   tWEXELSGLChunkyLink* _next;
   tDMASegment _linkMemory;
   void* _linkVirtualAddress;

   tWEXELSGLChunkyLink(const tWEXELSGLChunkyLink&) = delete;
   tWEXELSGLChunkyLink& operator=(const tWEXELSGLChunkyLink&) = delete;
};

}  // namespace nQVBRAL000
