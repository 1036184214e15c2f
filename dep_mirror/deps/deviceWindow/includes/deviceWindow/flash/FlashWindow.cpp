/*
 * Splits a byte range of the flash into per-sector pieces and hands each piece to a cached sector
 * object, which does the copying and the flash traffic. The public operations take the mutex and
 * call rangeOperation with an operation code; it obtains each sector through touch, which fills
 * the array entry on first use. The status runs through the whole chain: once it is fatal, the
 * remaining steps return without acting, which is how read and write join two passes without
 * testing between them. rangeOperation, touch and discard take no lock themselves, so they must
 * run with the mutex held.
 */
#include <deviceWindow/flash/FlashWindow.h>

#include <deviceWindow/WindowLock.h>
#include <deviceWindow/statusCodes.h>
#include <qvbral/protons/memory/memory.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace devicewindow
{

FlashWindow::FlashWindow(FlashController* controller, nQVBRALS100::tStatus& status)
    : _controller(controller), _sectors(nullptr), _numberOfSectors(0), _mutex()
{
   QVSDBG_ASSERT(controller != nullptr);
   _mutex.create(status);
   QV_RETURN_IF_FATAL(status);
   const uint64_t sectorSize = _controller->getSectorSizeInBytes();
   // The zero test comes first because the modulo would divide by zero.
   if (sectorSize == 0 || _controller->getSizeInBytes() % sectorSize != 0)
   {
      QV_SET_STATUS(status, kStatusFlashSizeNotSectorMultiple);
      return;
   }
   const uint64_t count = _controller->getNumberOfSectors();
   // The byte count saturates: an absurd count fails the allocation instead of wrapping.
   const uint64_t bytes = count > SIZE_MAX / sizeof(FlashSector*) ? SIZE_MAX
                                                                  : count * sizeof(FlashSector*);
   // Until the last line of the constructor _numberOfSectors stays 0, so after a failure here the
   // destructor deletes no sectors and getSector answers null for every index.
   _sectors = static_cast<FlashSector**>(nQVBRAL200_allocateMemory(bytes, status));
   QV_RETURN_IF_FATAL(status);
   // The entries are cleared because touch takes a null entry to mean "not read yet" and the
   // destructor deletes every entry.
   for (uint64_t i = 0; i < count; ++i)
   {
      _sectors[i] = nullptr;
   }
   _numberOfSectors = count;
}

FlashWindow::~FlashWindow()
{
   for (uint64_t i = 0; i < _numberOfSectors; ++i)
   {
      delete _sectors[i];
   }
   nQVOXM100_free(_sectors);
   _mutex.destroy();
}

FlashSector* FlashWindow::getSector(uint64_t sectorIndex) const
{
   // Takes no lock and creates nothing. The pointer is good only until a failed refresh discards
   // the sector or the window goes away.
   return sectorIndex < _numberOfSectors ? _sectors[sectorIndex] : nullptr;
}

void FlashWindow::checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                             nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t size = getSizeInBytes();
   // The subtraction cannot wrap, since the first test has shown that the offset is at most the
   // size; adding offset and size could. With a size of 0x100000, offset 0xFFFF0 leaves 0x10
   // bytes, so a request for 0x20 is refused. An offset equal to the size passes with 0 bytes.
   if (offsetInBytes > size || sizeInBytes > size - offsetInBytes)
   {
      QV_SET_STATUS(status, kStatusFlashRange);
   }
}

void FlashWindow::discard(uint64_t sectorIndex)
{
   delete _sectors[sectorIndex];
   // Without the null, touch would hand out the deleted object and the destructor would delete it
   // a second time.
   _sectors[sectorIndex] = nullptr;
}

FlashSector* FlashWindow::touch(uint64_t sectorIndex, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   if (sectorIndex >= _numberOfSectors)
   {
      QV_SET_STATUS(status, kStatusFlashRange);
      return nullptr;
   }
   if (_sectors[sectorIndex] == nullptr)
   {
      const uint64_t sectorAddress = _controller->getSectorAddress(sectorIndex, status);
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
      FlashSector* sector = new (status, true) FlashSector(_controller, sectorAddress, status);
      if (status.isFatal())
      {
         delete sector;  // a sector that could not be read is never kept
         return nullptr;
      }
      // The entry is filled only after construction succeeded, so a non-null entry is a sector
      // whose first read worked.
      _sectors[sectorIndex] = sector;
   }
   return _sectors[sectorIndex];
}

void FlashWindow::rangeOperation(uint32_t operation, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                 uint8_t* buffer, bool force, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   checkRange(offsetInBytes, sizeInBytes, status);
   // Flush and refresh pass no buffer, so null is an error only for the two operations that copy.
   if ((operation == kSet || operation == kGet) && buffer == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullBuffer);
   }
   QV_RETURN_IF_FATAL(status);
   const uint64_t sectorSize = _controller->getSectorSizeInBytes();
   uint64_t index = _controller->getSectorIndex(offsetInBytes, status);
   // For a power-of-two sector size the mask gives the position inside the sector: with 4096-byte
   // sectors, offset 5000 lies in sector 1 at 904.
   uint64_t offset = offsetInBytes & (sectorSize - 1);
   uint64_t remaining = sizeInBytes;
   if (operation == kSet)
   {
      // Every sector of the range is read before any soft copy changes: a set that meets a
      // sector it cannot read leaves no part of itself pending in the sectors before it, where
      // a later flush would write it.
      uint64_t touched = index;
      for (uint64_t at = offset, left = remaining; left > 0; ++touched, at = 0)
      {
         touch(touched, status);
         QV_RETURN_IF_FATAL(status);
         left -= left < sectorSize - at ? left : sectorSize - at;
      }
   }
   // With 4096-byte sectors, 8000 bytes from offset 5000 become 3192 bytes of sector 1 at 904,
   // 4096 bytes of sector 2 and 712 bytes of sector 3, the last two from position 0.
   while (remaining > 0 && status.isNotFatal())
   {
      FlashSector* sector = touch(index, status);
      QV_RETURN_IF_FATAL(status);
      const uint64_t n = remaining < sectorSize - offset ? remaining : sectorSize - offset;
      switch (operation)
      {
         case kSet:
            sector->set(buffer, offset, n, status);
            break;
         case kFlush:
            sector->flush(offset, n, force, status);
            break;
         case kRefresh:
            sector->refresh(offset, n, status);
            if (status.isFatal())
            {
               // The local sector pointer dangles from here on; the fatal status ends the loop
               // before it could be used again.
               discard(index);
            }
            break;
         case kGet:
            sector->get(offset, n, buffer, status);
            break;
         default:
            QV_SET_STATUS(status, kStatusFlashOperationUnknown);
            break;
      }
      remaining -= n;
      if (buffer != nullptr)
      {
         buffer += n;
      }
      // Only the first piece can begin inside a sector.
      offset = 0;
      ++index;
   }
}

void FlashWindow::get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   rangeOperation(kGet, offsetInBytes, sizeInBytes, static_cast<uint8_t*>(buffer), false, status);
}

void FlashWindow::set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   // The set path only reads from the buffer.
   rangeOperation(kSet, offsetInBytes, sizeInBytes,
                  const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), false, status);
}

void FlashWindow::flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   rangeOperation(kFlush, offsetInBytes, sizeInBytes, nullptr, force, status);
}

void FlashWindow::refresh(uint64_t offsetInBytes, uint64_t sizeInBytes,
                          nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   rangeOperation(kRefresh, offsetInBytes, sizeInBytes, nullptr, false, status);
}

void FlashWindow::read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                       nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   rangeOperation(kRefresh, offsetInBytes, sizeInBytes, nullptr, false, status);
   // Both passes run under one hold of the mutex, so no other thread's set can come between the
   // refresh and the copy. After a failed refresh this call returns at once and the caller's
   // buffer stays untouched.
   rangeOperation(kGet, offsetInBytes, sizeInBytes, static_cast<uint8_t*>(buffer), false, status);
}

void FlashWindow::write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                        bool force, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The buffer and the range are checked here as well as in rangeOperation, so a refused write
   // returns without waiting for the mutex.
   if (buffer == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullBuffer);
   }
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(_mutex);
   rangeOperation(kSet, offsetInBytes, sizeInBytes,
                  const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)), false, status);
   // Does nothing when the set failed. When the flush itself fails, the new bytes stay in the soft
   // copies of the sectors.
   rangeOperation(kFlush, offsetInBytes, sizeInBytes, nullptr, force, status);
}

}  // namespace devicewindow
