// The device window over a flash ("flashWindow" on this board: the 1 MiB calibration flash).
//
// Every byte range is split at the sector boundaries into per-sector fragments. A sector object
// (FlashSector) is created the first time a range touches its sector, which reads the sector
// from the flash once; later gets and sets of it make no flash traffic. flush writes a whole
// sector when the flushed part of its soft copy differs from what the flash holds, or when
// forced; refresh reads whole sectors again. A range that overflows or passes the flash's end
// gives kStatusFlashRange; a null buffer for get, set, read or write kStatusNullBuffer (also for size 0). A
// failed sector operation ends the range: later sectors see no traffic. A set (also a write's)
// reads every sector of its range before it changes any, so a set refused by a sector that
// cannot be read changes nothing.
//
// A sector whose read failed (on creation or in a refresh) is discarded, so the next touch
// reads it again and no zeros or partial reads are ever handed out or written back; its
// changes not yet flushed are lost with it. A sector whose write failed keeps its soft copy and
// is written again by the next flush of it, forced or not.
//
// The window's recursive mutex is held around every operation but getSizeInBytes and
// checkRange, including all flash traffic: it is what serialises user-mode window calls and
// the storage maps that share the window. Destruction deletes the sector objects and writes
// nothing: changes never flushed are discarded.
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindow.h>
#include <deviceWindow/flash/FlashController.h>
#include <deviceWindow/flash/FlashSector.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace devicewindow
{

class FlashWindow : public DeviceWindow
{
public:
   // The controller is not owned and must outlive the window. Creates the mutex (kStatusMemoryFull),
   // checks that the flash size is a whole multiple of the sector size (kStatusFlashSizeNotSectorMultiple) and allocates
   // one empty sector entry per sector (kStatusMemoryFull).
   FlashWindow(FlashController* controller, nQVBRALS100::tStatus& status);
   ~FlashWindow() override;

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
   uint64_t getSizeInBytes() override { return _controller->getSizeInBytes(); }
   void checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                   nQVBRALS100::tStatus& status) override;
   nQVBRAL000::tMutex* getLock() override { return &_mutex; }

   // The sector object of a sector, null while it was never touched (or was discarded).
   FlashSector* getSector(uint64_t sectorIndex) const;

   // The codes of the range routine behind get, set, flush and refresh.
   enum Operation : uint32_t
   {
      kSet = 0,
      kFlush = 1,
      kRefresh = 2,
      kGet = 3,
   };

private:
   void rangeOperation(uint32_t operation, uint64_t offsetInBytes, uint64_t sizeInBytes,
                       uint8_t* buffer, bool force, nQVBRALS100::tStatus& status);
   // The sector object of sector i, created (and read) on first touch; null on failure.
   FlashSector* touch(uint64_t sectorIndex, nQVBRALS100::tStatus& status);
   void discard(uint64_t sectorIndex);

   FlashController* _controller;
   FlashSector** _sectors;
   uint64_t _numberOfSectors;
   nQVBRAL000::tMutex _mutex;

   FlashWindow(const FlashWindow&) = delete;
   FlashWindow& operator=(const FlashWindow&) = delete;
};

}  // namespace devicewindow
