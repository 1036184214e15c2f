/*
 * Provides a device space backed by a byte vector, and the two guards that keep transactions
 * paired. A guard begins its transaction in the constructor and ends it in the destructor, so an
 * early return between accesses still closes it. The guards hold references, so the accessor and
 * the status must outlive them.
 */
#include <deviceWindow/memory/MemoryAccessor.h>

#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace devicewindow
{

MemoryAccessor::MemoryAccessor(uint64_t sizeInBytes, nQVBRALS100::tStatus& status)
    : dataVector(sizeInBytes, status)
{
   // An empty vector has no first byte to fill.
   if (dataVector.size() != 0)
   {
      nQVOXM240_memSet(dataVector.begin(), 0xFF, dataVector.size());
   }
}

// The bytes are copied, so the source need not outlive the accessor.
MemoryAccessor::MemoryAccessor(const void* source, uint64_t sizeInBytes,
                               nQVBRALS100::tStatus& status)
    : dataVector(static_cast<const uint8_t*>(source),
                 static_cast<const uint8_t*>(source) + sizeInBytes, status)
{
}

void MemoryAccessor::read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* destination,
                          nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT_MSG((offsetInBytes + sizeInBytes) <= dataVector.size(), "%s", " Out of bounds");
   nQVOXM180_memCpy(destination, dataVector.begin() + offsetInBytes, sizeInBytes);
}

void MemoryAccessor::write(const void* source, uint64_t offsetInBytes, uint64_t sizeInBytes,
                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT_MSG((offsetInBytes + sizeInBytes) <= dataVector.size(), "%s", " Out of bounds");
   nQVOXM180_memCpy(dataVector.begin() + offsetInBytes, source, sizeInBytes);
}

ReadTransactionSentry::ReadTransactionSentry(MemoryAccessorInterface& accessor,
                                             nQVBRALS100::tStatus& status)
    : _accessor(accessor), _status(status), _active(false)
{
   QV_RETURN_IF_FATAL(status);
   _accessor.beginReadTransaction(status);
   // A transaction whose begin failed is not ended later.
   _active = status.isNotFatal();
}

ReadTransactionSentry::~ReadTransactionSentry()
{
   if (_active)
   {
      // The caller's status may already be fatal from a failed access, and an accessor may return
      // at once on a fatal status, as read and write above do. The local status lets the end go
      // through even then.
      nQVBRALS100::tLocalStatus local(_status);
      _accessor.endReadTransaction(local);
   }
}

WriteTransactionSentry::WriteTransactionSentry(MemoryAccessorInterface& accessor,
                                               nQVBRALS100::tStatus& status)
    : _accessor(accessor), _status(status), _active(false)
{
   QV_RETURN_IF_FATAL(status);
   _accessor.beginWriteTransaction(status);
   _active = status.isNotFatal();
}

WriteTransactionSentry::~WriteTransactionSentry()
{
   if (_active)
   {
      nQVBRALS100::tLocalStatus local(_status);
      // Runs after a failed write too, for the same reason as in the read guard.
      _accessor.endWriteTransaction(local);
   }
}

}  // namespace devicewindow
