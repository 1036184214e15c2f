/*
 * Serves byte ranges of a device space from a per-byte cache, going to the accessor only for what
 * the cached states require. An operation checks its request, takes the mutex, then works in
 * half-open positions [first, last): the scans find runs of bytes in one state, readRun and
 * writeRun move a run through a temporary buffer and update its states, and getValues and
 * setValues copy between cache and caller. Errors travel in the status, and the steps after a
 * failure return without acting.
 */
#include <deviceWindow/memory/MemoryWindow.h>

#include <deviceWindow/WindowLock.h>
#include <deviceWindow/statusCodes.h>
#include <qvRegiTools/KernelBuffer.h>
#include <qvsdbg/qvsdbg.h>

namespace devicewindow
{

namespace
{

typedef SoftCopyByte::states States;

}  // namespace

// The cache gets its size from the accessor once, here; range checks use that size from then on.
MemoryWindow::MemoryWindow(MemoryAccessorInterface* accessor, nQVBRALS100::tStatus& status)
    : accessor(accessor), softCopy(accessor->getSizeInBytes(), status), ownMutex(), mutex(&ownMutex)
{
   ownMutex.create(status);
}

// ownMutex stays uncreated, and the operations lock through the pointer, so they are the same for
// both kinds of window.
MemoryWindow::MemoryWindow(MemoryAccessorInterface* accessor, nQVBRAL000::tMutex& sharedLock,
                           nQVBRALS100::tStatus& status)
    : accessor(accessor), softCopy(accessor->getSizeInBytes(), status), ownMutex(),
      mutex(&sharedLock)
{
}

MemoryWindow::~MemoryWindow()
{
   ownMutex.destroy();  // nothing to do for a window over a borrowed lock
}

void MemoryWindow::checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t size = getSizeInBytes();
   // Written as a subtraction because offset plus size could wrap; the first test keeps the
   // subtraction from doing so. Once this has passed, the callers can add the two to get the end
   // of the range.
   if (offsetInBytes > size || sizeInBytes > size - offsetInBytes)
   {
      QV_SET_STATUS(status, kStatusMemoryRange);
   }
}

void MemoryWindow::checkRequest(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (buffer == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullBuffer);
      return;
   }
   checkRange(offsetInBytes, sizeInBytes, status);
}

// ---------------------------------------------------------------- per-byte steps

void MemoryWindow::getValues(uint64_t first, uint64_t last, uint8_t* destination,
                             nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint64_t p = first; p < last; ++p)
   {
      // Copies the value whatever the state, so the caller must first have made every byte of the
      // range known.
      destination[p - first] = softCopy[p].getValue();
   }
}

void MemoryWindow::setValues(const uint8_t* source, uint64_t first, uint64_t last,
                             nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint64_t p = first; p < last; ++p)
   {
      softCopy[p].setValue(source[p - first]);
   }
}

void MemoryWindow::readRun(uint64_t first, uint64_t last, ReadTransactionSentry*,
                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (first == last)
   {
      return;  // no bytes, no access
   }
   qvregitools::KernelBuffer buffer(last - first, status);
   accessor->read(first, last - first, buffer.get(), status);
   QV_RETURN_IF_FATAL(status);
   const uint8_t* values = static_cast<const uint8_t*>(buffer.get());
   for (uint64_t p = first; p < last; ++p)
   {
      softCopy[p].setValue(values[p - first]);
      // The mark follows setValue so that bytes just read do not count as changes, which the next
      // flush would write back.
      softCopy[p].markSynchronized();
   }
}

void MemoryWindow::writeRun(uint64_t first, uint64_t last, WriteTransactionSentry*,
                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (first == last)
   {
      return;  // no bytes, no access
   }
   qvregitools::KernelBuffer buffer(last - first, status);
   getValues(first, last, static_cast<uint8_t*>(buffer.get()), status);
   accessor->write(buffer.get(), first, last - first, status);
   // The run is treated as a whole, because a failed access does not tell which bytes arrived. If
   // a 10-byte run fails, all ten become invalid and the values waiting in them are given up.
   for (uint64_t p = first; p < last; ++p)
   {
      if (status.isFatal())
      {
         softCopy[p].invalidate();  // read again from the device on the next get
      }
      else
      {
         softCopy[p].markSynchronized();
      }
   }
}

uint64_t MemoryWindow::nextWithState(uint64_t from, uint64_t last, bool wanted,
                                     uint8_t state) const
{
   uint64_t p = from;
   // With wanted true this stops at the first byte in the state, with false at the first byte not
   // in it; last means there is none. If bytes 1, 2 and 4 of [0, 5) are invalid, alternating calls
   // give 1, 3, 4 and 5, that is the runs [1, 3) and [4, 5).
   while (p < last && (softCopy[p].getState() == state) != wanted)
   {
      ++p;
   }
   return p;
}

void MemoryWindow::readInvalidRuns(uint64_t first, uint64_t last, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   uint64_t p = nextWithState(first, last, true, States::invalid);
   if (p == last)
   {
      return;  // nothing unknown: no traffic, no transaction
   }
   ReadTransactionSentry sentry(*accessor, status);
   // Byte p is in the wanted state here, so end is beyond p: no run is empty and each pass
   // advances. If the transaction could not begin, the loop does not start.
   while (p < last && status.isNotFatal())
   {
      const uint64_t end = nextWithState(p, last, false, States::invalid);
      readRun(p, end, &sentry, status);
      p = nextWithState(end, last, true, States::invalid);
   }
}

void MemoryWindow::writeModifiedRuns(uint64_t first, uint64_t last, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   uint64_t p = nextWithState(first, last, true, States::modified);
   if (p == last)
   {
      return;
   }
   WriteTransactionSentry sentry(*accessor, status);
   while (p < last && status.isNotFatal())
   {
      // A byte that is not modified ends the run and is not written: changes at bytes 0 and 2
      // alone give two one-byte writes.
      const uint64_t end = nextWithState(p, last, false, States::modified);
      writeRun(p, end, &sentry, status);
      p = nextWithState(end, last, true, States::modified);
   }
}

void MemoryWindow::flushRange(uint64_t first, uint64_t last, bool force,
                              nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (first == last)
   {
      return;  // an empty range: no transaction
   }
   if (!force)
   {
      // writeModifiedRuns opens its own transaction, so this path returns before the one below
      // begins and the two never nest.
      writeModifiedRuns(first, last, status);
      return;
   }
   WriteTransactionSentry sentry(*accessor, status);
   // One access covers the whole range, unchanged bytes included. Each byte must hold a known
   // value by now: flush has read the invalid ones, and write has set them all.
   writeRun(first, last, &sentry, status);
}

// ---------------------------------------------------------------- window operations

void MemoryWindow::get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                       nQVBRALS100::tStatus& status)
{
   checkRequest(buffer, offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(*mutex);
   const uint64_t last = offsetInBytes + sizeInBytes;
   readInvalidRuns(offsetInBytes, last, status);
   // When a read failed, this returns before copying and the caller's buffer stays untouched.
   getValues(offsetInBytes, last, static_cast<uint8_t*>(buffer), status);
}

void MemoryWindow::set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                       nQVBRALS100::tStatus& status)
{
   checkRequest(buffer, offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(*mutex);
   setValues(static_cast<const uint8_t*>(buffer), offsetInBytes, offsetInBytes + sizeInBytes,
             status);
}

void MemoryWindow::flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                         nQVBRALS100::tStatus& status)
{
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(*mutex);
   const uint64_t last = offsetInBytes + sizeInBytes;
   // A forced flush writes every byte of the range, so unknown ones are fetched first; otherwise
   // their meaningless cached values would reach the device. Modified bytes are not invalid, so
   // this read does not overwrite them.
   readInvalidRuns(offsetInBytes, last, status);
   flushRange(offsetInBytes, last, force, status);
}

void MemoryWindow::read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                        nQVBRALS100::tStatus& status)
{
   checkRequest(buffer, offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(*mutex);
   // The inner block ends the transaction before the values are copied out. An error from ending
   // it is then already in the status, and getValues leaves the buffer alone.
   const uint64_t last = offsetInBytes + sizeInBytes;
   {
      ReadTransactionSentry sentry(*accessor, status);
      readRun(offsetInBytes, last, &sentry, status);
   }
   getValues(offsetInBytes, last, static_cast<uint8_t*>(buffer), status);
}

void MemoryWindow::write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                         bool force, nQVBRALS100::tStatus& status)
{
   checkRequest(buffer, offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   WindowLock lock(*mutex);
   const uint64_t last = offsetInBytes + sizeInBytes;
   // No invalid bytes need reading first, since every byte of the range gets a new value here.
   setValues(static_cast<const uint8_t*>(buffer), offsetInBytes, last, status);
   flushRange(offsetInBytes, last, force, status);
}

void MemoryWindow::refresh(uint64_t offsetInBytes, uint64_t sizeInBytes,
                           nQVBRALS100::tStatus& status)
{
   checkRange(offsetInBytes, sizeInBytes, status);
   QV_RETURN_IF_FATAL(status);
   if (sizeInBytes == 0)
   {
      return;  // an empty range: no transaction
   }
   WindowLock lock(*mutex);
   // Declared after the lock, so it is destroyed before it: the transaction ends while the mutex
   // is still held.
   ReadTransactionSentry sentry(*accessor, status);
   readRun(offsetInBytes, offsetInBytes + sizeInBytes, &sentry, status);
}

}  // namespace devicewindow
