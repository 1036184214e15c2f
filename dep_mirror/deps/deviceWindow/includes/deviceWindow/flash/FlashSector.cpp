/*
 * Caches one flash sector in two buffers: a soft copy that callers read and edit, and a device
 * copy that mirrors what was last read from or sent to the flash. Flush compares the two to decide
 * whether a write is needed, and a flag records whether the device copy can be relied on to match
 * the flash. The flash is accessed in whole sectors, while callers work on byte ranges within one.
 * Read is refresh then get, and write is set then flush, joined by the shared status.
 */
#include <deviceWindow/flash/FlashSector.h>

#include <deviceWindow/statusCodes.h>
#include <qvoxm/heap.h>

namespace devicewindow
{

namespace
{

// A count of 0 gives true, so an empty range counts as unchanged.
bool sameBytes(const uint8_t* a, const uint8_t* b, uint64_t count)
{
   for (uint64_t i = 0; i < count; ++i)
   {
      if (a[i] != b[i])
      {
         return false;
      }
   }
   return true;
}

}  // namespace

// The controller must not be null, because its sector size is needed to allocate both buffers. The
// soft copy is filled only after a successful device read, so both copies start out equal.
FlashSector::FlashSector(FlashController* controller, uint64_t sectorAddress,
                         nQVBRALS100::tStatus& status)
    : _controller(controller),
      _sectorAddress(sectorAddress),
      _softCopy(controller->getSectorSizeInBytes(), status),
      _deviceCopy(controller->getSectorSizeInBytes(), status),
      _deviceCopyCurrent(false)
{
   readDeviceCopy(status);
   QV_RETURN_IF_FATAL(status);
   nQVOXM180_memCpy(_softCopy.begin(), _deviceCopy.begin(), _deviceCopy.size());
}

void FlashSector::readDeviceCopy(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Cleared before the read because a failed read may leave the buffer partly overwritten; it is
   // set again only on success.
   _deviceCopyCurrent = false;
   _controller->readSector(_sectorAddress, _deviceCopy.begin(), status);
   _deviceCopyCurrent = status.isNotFatal();
}

void FlashSector::checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                             nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t sectorSize = getSizeInBytes();
   // Comparing against the space left avoids overflow in offset plus size, and the first test
   // keeps the subtraction from wrapping. For a 4096-byte sector, offset 4000 with size 96 passes
   // and size 97 fails; offset 4096 passes only with size 0.
   if (offsetInBytes > sectorSize || sizeInBytes > sectorSize - offsetInBytes)
   {
      QV_SET_STATUS(status, kStatusFlashRange);
   }
}

void FlashSector::get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (buffer == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullBuffer);
   }
   // After a null buffer this returns at once, so the null error is kept and the single test below
   // covers both failures.
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   nQVOXM180_memCpy(buffer, _softCopy.begin() + offsetInBytes, sizeInBytes);
}

void FlashSector::set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (buffer == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullBuffer);
   }
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   nQVOXM180_memCpy(_softCopy.begin() + offsetInBytes, buffer, sizeInBytes);
}

void FlashSector::refresh(uint64_t offsetInBytes, uint64_t sizeInBytes,
                          nQVBRALS100::tStatus& status)
{
   // A bad range makes readDeviceCopy return before the flash is accessed.
   checkRange(offsetInBytes, sizeInBytes, status);
   readDeviceCopy(status);
   QV_RETURN_IF_FATAL(status);
   // The whole sector was read, but only the requested range is replaced, so unflushed edits
   // elsewhere in the soft copy survive.
   nQVOXM180_memCpy(_softCopy.begin() + offsetInBytes, _deviceCopy.begin() + offsetInBytes,
                     sizeInBytes);
}

void FlashSector::flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                        nQVBRALS100::tStatus& status)
{
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   const bool changed = !sameBytes(_softCopy.begin() + offsetInBytes,
                                   _deviceCopy.begin() + offsetInBytes, sizeInBytes);
   // The flag matters after a failed write: the device copy already holds the new bytes, so the
   // comparison finds no change, and without the flag a retry would be skipped.
   if (!changed && !force && _deviceCopyCurrent)
   {
      return;
   }
   if (changed)
   {
      // Only the requested range is merged into the device copy. The whole sector is then written
      // from it, so edits outside the range stay pending in the soft copy and do not reach the
      // flash.
      nQVOXM180_memCpy(_deviceCopy.begin() + offsetInBytes, _softCopy.begin() + offsetInBytes,
                        sizeInBytes);
   }
   _deviceCopyCurrent = false;
   _controller->writeSector(_sectorAddress, _deviceCopy.begin(), status);
   _deviceCopyCurrent = status.isNotFatal();
}

void FlashSector::read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                       nQVBRALS100::tStatus& status)
{
   // Refreshing first discards soft changes in the range; if it fails, get returns on the status
   // and the buffer is left untouched.
   refresh(offsetInBytes, sizeInBytes, status);
   get(offsetInBytes, sizeInBytes, buffer, status);
}

void FlashSector::write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                        bool force, nQVBRALS100::tStatus& status)
{
   set(buffer, offsetInBytes, sizeInBytes, status);
   // If set refused the buffer or the range, the fatal status stops flush before it compares or
   // writes anything.
   flush(offsetInBytes, sizeInBytes, force, status);
}

}  // namespace devicewindow
