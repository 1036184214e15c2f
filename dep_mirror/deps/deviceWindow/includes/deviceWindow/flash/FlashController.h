// The abstract flash device under the flash window: its geometry (total size and erase-sector
// size, both nonzero powers of two, the sector dividing the size) and the two whole-sector
// operations a concrete flash implements.
//
// Construction stores both sizes and checks them in this order, reporting only the first
// failure: the size (kStatusFlashSizeInvalid), the sector size (kStatusFlashSectorSizeInvalid), the size a whole multiple of the
// sector size (kStatusFlashSizeNotSectorMultiple). A controller whose geometry failed is not used.
//
// Every operation that takes a status takes it last; the sector index and address questions
// answer 0xFFFFFFFF when the status already holds an error. The controller has no lock: the
// flash window calls it under its own mutex.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace devicewindow
{

class FlashController
{
public:
   static constexpr uint64_t kInvalid = 0xFFFFFFFFu;

   FlashController(uint64_t sizeInBytes, uint64_t sectorSizeInBytes, nQVBRALS100::tStatus& status);
   virtual ~FlashController() {}

   // Reads the whole sector that starts at sectorAddress into buffer (sector size bytes).
   virtual void readSector(uint64_t sectorAddress, uint8_t* buffer,
                           nQVBRALS100::tStatus& status) = 0;
   // Replaces the whole sector that starts at sectorAddress with buffer (sector size bytes).
   virtual void writeSector(uint64_t sectorAddress, const uint8_t* buffer,
                            nQVBRALS100::tStatus& status) = 0;

   virtual uint64_t getSizeInBytes() { return _sizeInBytes; }
   virtual uint64_t getSectorSizeInBytes() { return _sectorSizeInBytes; }
   // size / sector size (0 for a sector size of 0).
   virtual uint64_t getNumberOfSectors();
   // The sector that holds address; an address equal to the size is accepted and gives the
   // sector count. Beyond it: kStatusFlashRange and 0xFFFFFFFF.
   virtual uint64_t getSectorIndex(uint64_t address, nQVBRALS100::tStatus& status);
   // The first address of a sector; an index from the sector count on: kStatusFlashRange, 0xFFFFFFFF.
   virtual uint64_t getSectorAddress(uint64_t sectorIndex, nQVBRALS100::tStatus& status);

   // kStatusFlashRange unless address is the first address of a sector (asked through the two virtual
   // questions above).
   void checkSectorAlignment(uint64_t address, nQVBRALS100::tStatus& status);

private:
   uint64_t _sizeInBytes;
   uint64_t _sectorSizeInBytes;
};

}  // namespace devicewindow
