/*
 * Builds the list of links a DMA channel walks, carving the links from blocks of mapped memory and
 * opening a new link when the last one cannot take an entry. After initialize, entries are added
 * at the tail; makeFinite or makeContinuous then fixes the shape of the list and commits it, and
 * getLinkInformation gives what a channel needs to start. Adding to a ring whose single link was
 * doubled first takes the doubling back.
 */
#include <qvbral/protons/WEXEL/tWEXELSGL.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

void tWEXELSGL::tLinkMemory::consume(unsigned long n)
{
   // The sum is rounded up so that the next link starts aligned. appendLink tests only the
   // unrounded link size, so the assertion checks the rounded total.
   bytesUsed = (bytesUsed + n + (kLinkAlignment - 1)) & ~(kLinkAlignment - 1);
   QVSDBG_ASSERT(bytesUsed <= linkSeg.length);
}

void tWEXELSGL::tLinkMemory::reset()
{
   bytesUsed = 0;
   next = NULL;
}

tWEXELSGL::tWEXELSGL()
    : _linkSize(0), _head(NULL), _tail(NULL), _dmaConfig(NULL), _blocks(NULL), _doubledEntryBytes(0)
{
}

tWEXELSGL::~tWEXELSGL()
{
   tWEXELSGL::uninitialize();
}

// Once the block object exists it is returned even when a later step fails; the caller must look
// at the status and delete it.
tWEXELSGL::tLinkMemory* tWEXELSGL::allocateLinkMemory(nQVBRALS100::tStatus& status)
{
   tDMALinkMemory<tStandardDMAMap>* block =
       new (status, false) tDMALinkMemory<tStandardDMAMap>(*_dmaConfig);
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   const uint64_t pageSize = nQVOXM100_getPageSize();
   // Rounded up to whole pages: a 5000-byte link with 4096-byte pages takes 8192 bytes.
   const uint64_t size = (_linkSize + pageSize - 1) / pageSize * pageSize;
   _dmaConfig->allocateDMABuffer(block->pageList, size, kLinkMemoryFlags, status, kLinkAlignment);
   if (status.isNotFatal())
   {
      const uint64_t offset = block->pageList.getOffset();
      const uint64_t firstPage = offset / pageSize;
      // The buffer may start inside a page, which can add one to the count: offset 256 and size
      // 8192 need (256 + 8192 + 4095) / 4096 = 3 pages.
      const uint64_t pages = (offset % pageSize + size + pageSize - 1) / pageSize;
      void* mapped = nQVOXM220_tPageList_mapToKernel(block->pageList.getHandle(), firstPage, pages);
      if (mapped == NULL)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
      else
      {
         block->kernelAddress = static_cast<uint8_t*>(mapped) + offset % pageSize;
      }
   }
   block->map.load(block->pageList, 0, size, tDMAMapCore::kDMADirectionToDevice, status);
   if (status.isNotFatal())
   {
      block->map.resetSGLIterator();
      // Only the first segment is used, so links are carved from one contiguous bus range.
      block->linkSeg = block->map.nextSGLSegment();
   }
   return block;
}

void tWEXELSGL::initialize(tDMAConfiguration* config, uint32_t linkSize,
                           nQVBRALS100::tStatus& status)
{
   // Drops an earlier list, so an object can be initialized again. The first link is made at once
   // because the add methods require a tail.
   uninitialize();
   _dmaConfig = config;
   _linkSize = linkSize;
   appendLink(status);
}

void tWEXELSGL::uninitialize()
{
   if (_head != NULL)
   {
      tWEXELSGLChunkyLink* link = _head->getNext();
      // The list may end in NULL or lead back to the head, so both stop the walk. Links are
      // deleted before the blocks because they were built on the blocks' memory.
      while (link != NULL && link != _head)
      {
         tWEXELSGLChunkyLink* const next = link->getNext();
         delete link;
         link = next;
      }
      _head->reset();
      delete _head;
   }
   _head = NULL;
   _tail = NULL;
   _doubledEntryBytes = 0;
   while (_blocks != NULL)
   {
      tLinkMemory* const next = _blocks->next;
      delete _blocks;
      _blocks = next;
   }
}

tWEXELSGLChunkyLink* tWEXELSGL::appendLink(nQVBRALS100::tStatus& status)
{
   if (_dmaConfig == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusScatterGatherList);
   }
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   // Only the newest block, at the front of the list, is tried; room left in older ones is not
   // used.
   if (_blocks == NULL || _blocks->linkSeg.length - _blocks->bytesUsed < _linkSize)
   {
      tLinkMemory* const block = allocateLinkMemory(status);
      if (status.isFatal())
      {
         delete block;
         return NULL;
      }
      block->next = _blocks;
      _blocks = block;
   }
   const tDMASegment slot = {_blocks->linkSeg.address + _blocks->bytesUsed, _linkSize};
   tWEXELSGLChunkyLink* const link = new (status, false)
       tWEXELSGLChunkyLink(_tail, slot, _blocks->kernelAddress + _blocks->bytesUsed, status);
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   // The slot is consumed only after the link was made, so a failure leaves it free for the next
   // attempt.
   _blocks->consume(_linkSize);
   _tail = link;
   if (_head == NULL)
   {
      _head = link;
   }
   return link;
}

tWEXELSGLChunkyLink* tWEXELSGL::addTransfer(uint64_t busAddress, uint32_t size,
                                            nQVBRALS100::tStatus& status, bool newLink)
{
   if (size == 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return NULL;
   }
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   QVSDBG_ASSERT(_tail != NULL);
   undouble();
   if (newLink && !_tail->isEmpty() && appendLink(status) == NULL)
   {
      return NULL;
   }
   // A full tail is an expected case, so its failure goes to a local status and the caller's stays
   // good. The entry is then added to a fresh link, where it has to fit.
   nQVBRALS100::tStatus tailStatus;
   _tail->addTransfer(busAddress, size, tailStatus);
   if (tailStatus.isFatal())
   {
      if (appendLink(status) == NULL)
      {
         return NULL;
      }
      _tail->addTransfer(busAddress, size, status);
      QVSDBG_ASSERT(status.isNotFatal());
   }
   return _tail;
}

void tWEXELSGL::addTransfer(tDMAMapCore& map, nQVBRALS100::tStatus& status)
{
   // Starts at the map's current position. After a failure the loop still runs through the
   // remaining segments, but adds none of them. A segment's length must fit in 32 bits.
   while (map.moreSGLSegments())
   {
      const tDMASegment segment = map.nextSGLSegment();
      addTransfer(segment.address, static_cast<uint32_t>(segment.length), status, false);
   }
}

tWEXELSGLChunkyLink* tWEXELSGL::addSelfConfig(uint32_t localOffset, uint32_t data,
                                              uint32_t byteDepth, nQVBRALS100::tStatus& status,
                                              bool newLink, uint32_t& entryOffset)
{
   // Cleared first, so an early return leaves 0. On success the offset belongs to the returned
   // link, which may be a new one.
   entryOffset = 0;
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   QVSDBG_ASSERT(_tail != NULL);
   undouble();
   if (newLink && !_tail->isEmpty() && appendLink(status) == NULL)
   {
      return NULL;
   }
   nQVBRALS100::tStatus tailStatus;
   _tail->addSelfConfig(localOffset, data, byteDepth, entryOffset, tailStatus);
   if (tailStatus.isFatal())
   {
      if (appendLink(status) == NULL)
      {
         return NULL;
      }
      _tail->addSelfConfig(localOffset, data, byteDepth, entryOffset, status);
      QVSDBG_ASSERT(status.isNotFatal());
   }
   return _tail;
}

// Takes back the copies makeContinuous made from a single link. Without this, new entries would
// follow the repeated copies instead of the original sequence.
void tWEXELSGL::undouble()
{
   if (_doubledEntryBytes == 0)
   {
      return;
   }
   // The head begins with its own entries once; the rest of it and the second link are copies.
   QVSDBG_ASSERT(_head != _tail && _head->getNext() == _tail && _tail->getNext() == _head);
   // The second link's slot was the last one carved from the newest block: it is carved again
   // by the next link, so that rings grown and run over and over take no more link memory.
   const uint64_t slot = (_linkSize + kLinkAlignment - 1) & ~(kLinkAlignment - 1);
   QVSDBG_ASSERT(_blocks != NULL && _blocks->bytesUsed >= slot &&
                 _tail->getLinkMemory().address ==
                     _blocks->linkSeg.address + _blocks->bytesUsed - slot);
   _blocks->bytesUsed -= slot;
   delete _tail;
   _tail = _head;
   _head->keepEntries(_doubledEntryBytes);
   _head->setNext(NULL);
   _doubledEntryBytes = 0;
}

// Headers are written before the blocks are committed, so the commit covers them. The walk stops
// at the tail because a ring has no NULL end. Any later change to the links needs another commit.
void tWEXELSGL::commit()
{
   for (tWEXELSGLChunkyLink* link = _head; link != NULL; link = link->getNext())
   {
      link->writeHeader();
      if (link == _tail)
      {
         break;
      }
   }
   for (tLinkMemory* block = _blocks; block != NULL; block = block->next)
   {
      block->commit();
   }
}

void tWEXELSGL::terminate()
{
   QVSDBG_ASSERT(_tail != NULL);
   _tail->setNext(NULL);
}

void tWEXELSGL::makeFinite()
{
   terminate();
   commit();
}

void tWEXELSGL::closeRing()
{
   QVSDBG_ASSERT(_tail != NULL);
   _tail->setNext(_head);
}

void tWEXELSGL::closePairRing()
{
   closeRing();
   QVSDBG_ASSERT(_head->getNext() == _tail && _head != _tail);
   _tail->setPairFlag();
}

// Moves entries towards the head, deletes the links this empties and returns how many remain. The
// slots of deleted links stay consumed in their blocks until uninitialize.
uint32_t tWEXELSGL::compact()
{
   // NULL for an open list, the head for a ring; the new tail gets the same successor, so the
   // shape survives.
   tWEXELSGLChunkyLink* const stop = _tail->getNext();
   uint32_t count = 0;
   tWEXELSGLChunkyLink* link = _head;
   for (;;)
   {
      link->pullFromNext(_linkSize, stop);
      // An empty link after the pull means nothing was left behind it, so it and all links up to
      // the old tail go. The head must hold an entry, or there is no previous link to become the
      // tail.
      if (link->isEmpty())
      {
         tWEXELSGLChunkyLink* const newTail = link->getPrevious();
         QVSDBG_ASSERT(newTail != NULL);
         tWEXELSGLChunkyLink* const oldTail = _tail;
         for (;;)
         {
            QVSDBG_ASSERT(link->isEmpty());
            tWEXELSGLChunkyLink* const next = link->getNext();
            delete link;
            if (link == oldTail)
            {
               break;
            }
            link = next;
         }
         _tail = newTail;
         newTail->setNext(stop);
         return count;
      }
      ++count;
      tWEXELSGLChunkyLink* const next = link->getNext();
      if (next == NULL || next == _head)
      {
         return count;
      }
      link = next;
   }
}

void tWEXELSGL::balance()
{
   QVSDBG_ASSERT(_head != NULL && _tail != NULL);
   if (_head == _tail)
   {
      return;
   }
   if (_head->getNext() == _tail && _tail->hasPairFlag())
   {
      return;
   }
   const uint32_t n = compact();
   // Compacting can leave a nearly empty last link. One more than half full is left as it is.
   const uint32_t used = _tail->getBytesInUse();
   if (_linkSize / 2 < used)
   {
      return;
   }
   // Shares the tail's free space among the n links in units of 16 bytes. Link size 1024, 64 used
   // and n = 4 give 960 / 16 / 4 = 15, step 240 and target 784: three full links and the tail hold
   // 3136 bytes, which is 4 * 784. With more links than units, the step is 16.
   const uint32_t per = ((_linkSize - used) / 16) / n;
   const uint32_t step = per != 0 ? 16 * per : 16;
   const uint32_t target = _linkSize - step;
   tWEXELSGLChunkyLink* link = _tail;
   while (link->getBytesInUse() < target && link != _head)
   {
      link->pullFromPrevious(target);
      link = link->getPrevious();
      QVSDBG_ASSERT(link != NULL);
   }
}

void tWEXELSGL::makeContinuous(bool pairFlag, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(_head != NULL && _tail != NULL);
   balance();
   // A lone link is given a second one, and its sequence is repeated through both to make a ring
   // of two.
   if (_head == _tail)
   {
      const uint32_t total = _head->getEntryBytes();
      QVSDBG_ASSERT(total != 0);
      if (appendLink(status) == NULL)
      {
         return;
      }
      uint32_t copied;
      // Repeats the sequence until the head takes less than a whole copy. If total is 48 and the
      // calls return 48, 48 and 16, the remaining 32 bytes open the second link, so the order
      // continues across the boundary.
      do
      {
         copied = _head->copyEntries(0, *_head, total);
      } while (copied == total);
      if (copied != 0)
      {
         _head->copyEntries(copied, *_tail, total - copied);
      }
      // Only whole sequences are added here, so the ring wraps to the head exactly where a
      // sequence begins.
      while (_tail->getRoom() >= total)
      {
         _head->copyEntries(0, *_tail, total);
      }
      // Remembered for undouble, which keeps just this many bytes of the head.
      _doubledEntryBytes = total;
   }
   // The pair flag is set only on a ring of exactly two links; a longer one becomes a plain ring
   // even when pairFlag is true.
   if (pairFlag && _head->getNext() == _tail && _head != _tail)
   {
      closePairRing();
   }
   else
   {
      closeRing();
   }
   commit();
}

// Needs a head, and should be taken after the list is finished, since adding, balancing and
// doubling change the head's bytes in use.
tLinkInformation tWEXELSGL::getLinkInformation() const
{
   tLinkInformation info = {_head->getLinkMemory().address, _head->getBytesInUse()};
   return info;
}

}  // namespace nQVBRAL000
