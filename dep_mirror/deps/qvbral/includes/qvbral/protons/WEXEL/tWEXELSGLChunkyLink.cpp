/*
 * Builds and reshapes one link of a DMA list in place: entries are appended behind a 16-byte
 * header, and whole entries move between neighbouring links. _bytesInUse, header included, is the
 * cursor for all of this: appends write at it, getRoom and getEntryBytes derive from it, and a
 * pull raises it in one link as it lowers it in another. The flags in the header change at once,
 * but the successor's address and size reach it only through writeHeader, which therefore has to
 * follow the last change to the chain or its entries.
 */
#include <qvbral/protons/WEXEL/tWEXELSGLChunkyLink.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

// Depths 0 and 3 hold the reserved code, which is how the assertion in addSelfConfig rejects them.
const uint32_t tWEXELSGLChunkyLink::sizeBits[5] = {0x18000000u, 0x00000000u, 0x08000000u,
                                                   0x18000000u, 0x10000000u};

tWEXELSGLChunkyLink::tWEXELSGLChunkyLink(tWEXELSGLChunkyLink* previous,
                                         const tDMASegment& linkMemory, void* linkVirtualAddress,
                                         nQVBRALS100::tStatus& status)
    : _bytesInUse(0), _previous(previous), _next(NULL), _linkMemory(linkMemory),
      _linkVirtualAddress(linkVirtualAddress)
{
   // A fatal status leaves the link outside the chain with _bytesInUse 0; previous is not touched.
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(linkVirtualAddress != NULL);
   QVSDBG_ASSERT_MSG(linkMemory.length >= kMinimumLinkSize,
                     "qvbral: When allocating chunky links, you must include room for the header");
   if (previous != NULL)
   {
      // The previous link no longer ends the list: a finite list that ran and then grew by a
      // link must not stop at its old tail.
      previous->_next = this;
      previous->getHeader()->flags &= ~kLastLinkFlag;
   }
   _bytesInUse = kHeaderSize;
   getHeader()->flags = 0;
}

void tWEXELSGLChunkyLink::keepEntries(uint32_t entryBytes)
{
   QVSDBG_ASSERT(entryBytes <= getEntryBytes());
   _bytesInUse = kHeaderSize + entryBytes;
}

// The neighbours keep their pointers to this link, so the caller has to relink them.
void tWEXELSGLChunkyLink::reset()
{
   QVSDBG_ASSERT(getHeader() != NULL);
   getHeader()->flags = 0;
   _bytesInUse = kHeaderSize;
   _previous = NULL;
   _next = NULL;
}

void tWEXELSGLChunkyLink::addTransfer(uint64_t busAddress, uint32_t size,
                                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (getRoom() < kTransferEntrySize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   uint8_t* at = static_cast<uint8_t*>(_linkVirtualAddress) + _bytesInUse;
   // A zero second word is what entrySizeAt recognises a transfer by.
   const uint32_t kind = 0;
   nQVOXM180_memCpy(at, &size, 4);
   nQVOXM180_memCpy(at + 4, &kind, 4);
   nQVOXM180_memCpy(at + 8, &busAddress, 8);
   _bytesInUse += kTransferEntrySize;
}

void tWEXELSGLChunkyLink::addSelfConfig(uint32_t localOffset, uint32_t data, uint32_t byteDepth,
                                        uint32_t& entryOffset, nQVBRALS100::tStatus& status)
{
   entryOffset = 0;
   QV_RETURN_IF_FATAL(status);
   if (getRoom() < kSelfConfigEntrySize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   // Counted from the start of the link, so a first entry gets 16 where findEntryBoundary would
   // call it 0. That leaves 0 free to mean failure.
   entryOffset = _bytesInUse;
   QVSDBG_ASSERT_MSG((localOffset & ~kSelfConfigLocalOffsetMask) == 0,
                     "qvbral: Chunky link self config offset only has 27 bits of resolution");
   QVSDBG_ASSERT(byteDepth < 5 && sizeBits[byteDepth] != kSelfConfigSizeReserved);
   uint8_t* at = static_cast<uint8_t*>(_linkVirtualAddress) + _bytesInUse;
   const uint32_t word = expandSelfConfigData(data, byteDepth);
   // kSelfConfigFlag keeps this word non-zero even for depth 1 at offset 0. Depth 4 at offset
   // 0x100 gives 0x90000100.
   const uint32_t control = sizeBits[byteDepth] | localOffset | kSelfConfigFlag;
   nQVOXM180_memCpy(at, &word, 4);
   nQVOXM180_memCpy(at + 4, &control, 4);
   _bytesInUse += kSelfConfigEntrySize;
}

// Repeats narrow data across the word: 0xAB at depth 1 becomes 0xABABABAB, 0x1234 at depth 2
// becomes 0x12341234.
uint32_t tWEXELSGLChunkyLink::expandSelfConfigData(uint32_t data, uint32_t byteDepth)
{
   switch (byteDepth)
   {
      case 1:
         QVSDBG_ASSERT(data <= 0xFFu);
         return data * 0x01010101u;
      case 2:
         QVSDBG_ASSERT(data <= 0xFFFFu);
         return data | (data << 16);
      case 4:
         return data;
      default:
         QVSDBG_ASSERT(byteDepth == 1 || byteDepth == 2 || byteDepth == 4);
         return data;
   }
}

void tWEXELSGLChunkyLink::writeHeader()
{
   tHeaderData* header = getHeader();
   if (_next != NULL)
   {
      // The size includes the successor's header: one transfer in it gives 32.
      header->nextLinkSize = _next->_bytesInUse;
      header->nextLinkAddress = _next->_linkMemory.address;
   }
   else
   {
      header->nextLinkSize = 0;
      header->nextLinkAddress = 0;
   }
}

void tWEXELSGLChunkyLink::setNext(tWEXELSGLChunkyLink* next)
{
   _next = next;
   if (next != NULL)
   {
      next->_previous = this;
      // A link with a successor is not the last one: a list restarted with a ring behind it
      // must not end at its old tail.
      getHeader()->flags &= ~kLastLinkFlag;
   }
   else
   {
      getHeader()->flags |= kLastLinkFlag;
   }
}

void tWEXELSGLChunkyLink::setPairFlag()
{
   QVSDBG_ASSERT(getHeader() != NULL);
   getHeader()->flags |= kPairFlag;
}

bool tWEXELSGLChunkyLink::hasPairFlag() const
{
   QVSDBG_ASSERT(getHeader() != NULL);
   return (getHeader()->flags & kPairFlag) != 0;
}

uint32_t tWEXELSGLChunkyLink::secondWord(uint32_t entryOffset) const
{
   uint32_t word;
   nQVOXM180_memCpy(&word, entries() + entryOffset + 4, 4);
   return word;
}

// The offset must be the start of an entry; in the middle of a transfer the second word is the
// high half of a bus address.
uint32_t tWEXELSGLChunkyLink::entrySizeAt(uint32_t entryOffset) const
{
   return secondWord(entryOffset) == 0 ? kTransferEntrySize : kSelfConfigEntrySize;
}

// Returns the last entry boundary at or below offset. With two transfers, offset 24 gives 16 and
// offset 32 stays 32.
uint32_t tWEXELSGLChunkyLink::findEntryBoundary(uint32_t offset) const
{
   const uint32_t r = offset & ~7u;
   if (r == 0)
   {
      return 0;
   }
   // Non-zero means a self-configuration entry or the second half of a transfer, and both end at
   // r. Zero is ambiguous, since a bus address below 4 GiB also has a zero high half, so the walk
   // from the first entry decides.
   if (secondWord(r - 8) != 0)
   {
      return r;
   }
   uint32_t walker = 0;
   while (walker < r - 8)
   {
      walker += entrySizeAt(walker);
   }
   // Landing on r - 8 means a transfer starts there and r would cut it in two.
   return walker == r - 8 ? r - 8 : r;
}

// Appends whole entries to destination and returns their byte count, leaving the source as it was.
// The count can be 0 when the first entry exceeds the limit; a limit of 24 over two transfers
// copies 16.
uint32_t tWEXELSGLChunkyLink::copyEntries(uint32_t sourceOffset, tWEXELSGLChunkyLink& destination,
                                          uint32_t byteLimit)
{
   QVSDBG_ASSERT((sourceOffset & 7u) == 0);
   const uint32_t available = getEntryBytes();
   if (sourceOffset >= available)
   {
      return 0;
   }
   const uint32_t room = destination.getRoom();
   const uint32_t n = byteLimit < room ? byteLimit : room;
   const uint32_t remaining = available - sourceOffset;
   uint32_t count;
   if (n > remaining)
   {
      count = remaining;
   }
   else if (n == remaining)
   {
      count = n;
   }
   else
   {
      count = findEntryBoundary(sourceOffset + n) - sourceOffset;
   }
   nQVOXM180_memMove(static_cast<uint8_t*>(destination._linkVirtualAddress) +
                         destination._bytesInUse,
                     entries() + sourceOffset, count);
   destination._bytesInUse += count;
   return count;
}

// Fills this link up to targetSize, header included, from the links before stopLink. Emptied links
// stay in the chain.
void tWEXELSGLChunkyLink::pullFromNext(uint32_t targetSize, tWEXELSGLChunkyLink* stopLink)
{
   if (_bytesInUse >= targetSize || _next == stopLink)
   {
      return;
   }
   tWEXELSGLChunkyLink* link = _next;
   while (link != NULL)
   {
      const uint32_t copied = link->copyEntries(0, *this, targetSize - _bytesInUse);
      if (copied != 0)
      {
         nQVOXM180_memMove(link->entries(), link->entries() + copied,
                           link->getEntryBytes() - copied);
         link->_bytesInUse -= copied;
      }
      // Entries left over mean the target is reached or the next entry does not fit; going on to a
      // later link would break the entry order.
      if (!link->isEmpty())
      {
         return;
      }
      link = link->_next;
      if (link == stopLink)
      {
         return;
      }
   }
}

// Needs a previous link, and a targetSize within this link's memory, because room is not checked
// here.
void tWEXELSGLChunkyLink::pullFromPrevious(uint32_t targetSize)
{
   if (_bytesInUse >= targetSize)
   {
      return;
   }
   tWEXELSGLChunkyLink* previous = _previous;
   const uint32_t need = targetSize - _bytesInUse;
   const uint32_t pe = previous->getEntryBytes();
   uint32_t keep = 0;
   if (need < pe)
   {
      const uint32_t k = pe - need;
      keep = previous->findEntryBoundary(k);
      if (keep != k)
      {
         // Rounding the kept part up moves no more than needed: need 24 of 32 bytes in two
         // transfers gives k 8, boundary 0, keep 16, so one transfer moves.
         keep += previous->entrySizeAt(keep);
      }
   }
   const uint32_t move = pe - keep;
   if (move == 0)
   {
      return;
   }
   // The own entries shift first to open the gap, since the moved ones precede them in list order.
   nQVOXM180_memMove(entries() + move, entries(), getEntryBytes());
   nQVOXM180_memCpy(entries(), previous->entries() + keep, move);
   _bytesInUse += move;
   previous->_bytesInUse -= move;
}

}  // namespace nQVBRAL000
