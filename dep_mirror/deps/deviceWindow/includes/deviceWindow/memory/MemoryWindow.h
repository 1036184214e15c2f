// The device window over a register or memory space that can be read and written at any byte
// without erasing: "NisoFpgaWindow" and "IsoFpgaWindow" on this board.
//
// It keeps one soft-copy byte (state and value, SoftCopyByte) per byte of the space, so it
// reads from the device only bytes it does not know yet and writes only bytes that changed,
// each maximal run of such bytes with one accessor call, all runs of one operation inside one
// transaction:
//   get      reads the invalid runs of the range, then copies the values out
//   set      changes the values (no device traffic)
//   flush    reads the invalid runs, then writes the modified runs (force: the whole range)
//   read     reads the whole range in one access (discarding changes) and copies it out
//   write    set, then flush with force
//   refresh  reads the whole range in one access, discarding changes
// Pending changes survive get and flush's reads. A run whose write fails becomes invalid (its
// value is read again on the next get); a failed read leaves the bytes as they were. After the
// first error in a scan, its later runs see no traffic.
//
// Null buffer (get, set, read, write): kStatusNullBuffer; a range that overflows or passes the end:
// kStatusMemoryRange; both checked before the mutex is taken. A run of no bytes is no access: an
// empty range (a flush or refresh of 0 bytes, at any offset up to the window's end) reaches no
// accessor and answers success. The recursive mutex is held for the rest of every operation but
// getSizeInBytes and checkRange, including every accessor call. It is the window's own, or a
// lock it borrows from the owner of the device space, so that the window's accesses and the
// owner's other transfers through the same registers never interleave.
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindow.h>
#include <deviceWindow/memory/MemoryAccessor.h>
#include <deviceWindow/memory/SoftCopyByte.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Vector.h>

namespace devicewindow
{

class MemoryWindow : public DeviceWindow
{
public:
   // The accessor is not owned and must outlive the window. One invalid soft-copy byte per
   // byte of the accessor's space, and the mutex (kStatusMemoryFull for either).
   MemoryWindow(MemoryAccessorInterface* accessor, nQVBRALS100::tStatus& status);
   // Over a borrowed lock, which must be created before the window's first operation and
   // outlive the window; the window creates no mutex of its own.
   MemoryWindow(MemoryAccessorInterface* accessor, nQVBRAL000::tMutex& sharedLock,
                nQVBRALS100::tStatus& status);
   ~MemoryWindow() override;

   void get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
            nQVBRALS100::tStatus& status) override;
   void set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
            nQVBRALS100::tStatus& status) override;
   void flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status) override;
   void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
             nQVBRALS100::tStatus& status) override;
   void write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status) override;
   void refresh(uint64_t offsetInBytes, uint64_t sizeInBytes,
                nQVBRALS100::tStatus& status) override;
   uint64_t getSizeInBytes() override { return softCopy.size(); }
   void checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                   nQVBRALS100::tStatus& status) override;
   nQVBRAL000::tMutex* getLock() override { return mutex; }

   // The state of one soft-copy byte (SoftCopyByte::states).
   uint8_t getByteState(uint64_t offsetInBytes) const { return softCopy[offsetInBytes].getState(); }

protected:
   // Positions [first, last) of the soft copy; a position is its device offset.
   virtual void getValues(uint64_t first, uint64_t last, uint8_t* destination,
                          nQVBRALS100::tStatus& status);
   virtual void setValues(const uint8_t* source, uint64_t first, uint64_t last,
                          nQVBRALS100::tStatus& status);
   virtual void writeRun(uint64_t first, uint64_t last, WriteTransactionSentry* sentry,
                         nQVBRALS100::tStatus& status);
   virtual void writeModifiedRuns(uint64_t first, uint64_t last, nQVBRALS100::tStatus& status);
   virtual void readRun(uint64_t first, uint64_t last, ReadTransactionSentry* sentry,
                        nQVBRALS100::tStatus& status);

private:
   // Null buffer and range checks of the buffer-taking operations.
   void checkRequest(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                     nQVBRALS100::tStatus& status);
   void readInvalidRuns(uint64_t first, uint64_t last, nQVBRALS100::tStatus& status);
   void flushRange(uint64_t first, uint64_t last, bool force, nQVBRALS100::tStatus& status);
   uint64_t nextWithState(uint64_t from, uint64_t last, bool wanted, uint8_t state) const;

   MemoryAccessorInterface* accessor;
   qvhtl::Vector<SoftCopyByte> softCopy;
   nQVBRAL000::tMutex ownMutex;  // created only when the window has no borrowed lock
   nQVBRAL000::tMutex* mutex;

   MemoryWindow(const MemoryWindow&) = delete;
   MemoryWindow& operator=(const MemoryWindow&) = delete;
};

}  // namespace devicewindow
