// The cached copy of one flash sector, created by the flash window the first time the sector
// is touched, and only used under the window's mutex.
//
// It keeps two images of the sector: the soft copy, which callers get and set, and the device
// copy, the image last exchanged with the flash. Offsets run from 0 to the sector size; a
// range that passes the sector's end gives kStatusFlashRange, a null buffer for get or set kStatusNullBuffer.
//   get / set   copy between the soft copy and the caller's buffer; no flash traffic
//   refresh     reads the whole sector into the device copy, then copies the range into the
//               soft copy (changes outside the range stay)
//   flush       when the range of the soft copy differs from the device copy, copies it into
//               the device copy and writes the whole device copy to the flash; with force it
//               writes even when they are equal. Changes outside the range stay pending.
//   read        refresh, then get; write: set, then flush
//
// Construction allocates both images (kStatusMemoryFull) and reads the sector; a sector whose read failed
// must not be used (the window discards it, so the next touch reads it again). After a failed
// sector write the flash holds neither image, so the device copy is marked stale: the next
// flush of any range writes the sector again, forced or not. A successful write or refresh
// makes it current again.
#pragma once

#include <stdint.h>

#include <deviceWindow/flash/FlashController.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace devicewindow
{

class FlashSector
{
public:
   FlashSector(FlashController* controller, uint64_t sectorAddress, nQVBRALS100::tStatus& status);
   ~FlashSector() {}

   void get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
            nQVBRALS100::tStatus& status);
   void set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
            nQVBRALS100::tStatus& status);
   void flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status);
   void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
             nQVBRALS100::tStatus& status);
   void write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status);
   void refresh(uint64_t offsetInBytes, uint64_t sizeInBytes, nQVBRALS100::tStatus& status);
   // The controller's sector size.
   uint64_t getSizeInBytes() { return _controller->getSectorSizeInBytes(); }

   uint64_t getSectorAddress() const { return _sectorAddress; }
   bool isDeviceCopyCurrent() const { return _deviceCopyCurrent; }

private:
   void checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes, nQVBRALS100::tStatus& status);
   // readSector into the device copy.
   void readDeviceCopy(nQVBRALS100::tStatus& status);

   FlashController* _controller;
   uint64_t _sectorAddress;
   qvhtl::Vector<uint8_t> _softCopy;
   qvhtl::Vector<uint8_t> _deviceCopy;
   bool _deviceCopyCurrent;

   FlashSector(const FlashSector&) = delete;
   FlashSector& operator=(const FlashSector&) = delete;
};

}  // namespace devicewindow
