// The timing-chip controllers of setup level 3: the one path to the calibration flash.
//
// Members, in construction order:
//   1. the configuration port's data window: BAR 0 + (register 0xC0 & 0xFFFFFF00), 2^(bits 4:0
//      of register 0xC0) bytes, as a bounds-checked accessor;
//   2. the configuration port's SPI controller over "WEXELConfigPortSPI",
//      "WEXELConfigPortWindow" and that window, with the map set's SPI lock as its transaction
//      lock (the registration lock of both maps);
//   3. the flash's write-protect line, line 7 (mask 0x80) of the timing chip's digital output
//      ("DO"); its construction makes the line an output;
//   4. the SST25VF flash controller: 1 MiB, sector size = the window size, time-out code
//      kStatusFlashTimeout.
//
// Register 0xC0 ("WEXELConfigPortWindow") is read three times, each read refreshing its soft
// copy: the window size from the first, the base from the second, the sector size from the
// third (a failed read leaves the soft copy, which is then used). With an error already in
// the status nothing is read and the members are built inert from the soft copy.
//
// The window must lie inside BAR 0, else kStatusOutOfWindow (and the window stays empty). The window size
// is the sector size, and the flash controller accepts only 4,096-byte sectors (kStatusFlashSectorSizeInvalid), so a
// window under 4 KiB, which some flash offsets could not reach, is refused as well. The other
// geometry failures are the flash controller's: kStatusFlashSizeInvalid, kStatusFlashSizeNotSectorMultiple.
//
// Destruction runs in reverse: the flash controller, the write-protect controller, the SPI
// controller (the lock stays with the map set).
#pragma once

#include <stdint.h>

#include <nonvolatilememorytools/SST25VFFlashController.h>
#include <nonvolatilememorytools/WriteProtectController.h>
#include <qvbral/quarks/status/status.h>
#include <wexelTools/spi/SPIController.h>

#include <qv5917_driver/regMaps/TMX9RegMaps.h>

namespace qv5917_driver
{

class TMX9Controllers
{
public:
   static constexpr uint64_t kFlashSizeInBytes = 0x100000;
   static constexpr uint32_t kWriteProtectLineMask = 0x80;
   static constexpr uint32_t kWindowBaseMask = 0xFFFFFF00u;
   static constexpr uint32_t kWindowSizeLog2Mask = 0x1F;

   // bar0: the kernel mapping of BAR 0 with its size; regMaps: the level's map set. Neither is
   // owned; both must outlive the set.
   TMX9Controllers(const TMX9RegMaps::tWindow& bar0, TMX9RegMaps& regMaps,
                   nQVBRALS100::tStatus& status);
   virtual ~TMX9Controllers() {}

   const TMX9RegMaps::tWindow& getConfigPortDataWindow() const { return _dataWindow; }
   wexeltools::SPIController& getSPIController() { return _spiController; }
   tmx9tools::WriteProtectController& getWriteProtectController()
   {
      return _writeProtectController;
   }
   nonvolatilememorytools::SST25VFFlashController& getFlashController()
   {
      return _flashController;
   }

private:
   // Register 0xC0, read from the hardware unless the status holds an error.
   static uint32_t readWindowRegister(TMX9RegMaps& regMaps, nQVBRALS100::tStatus& status);
   static TMX9RegMaps::tWindow dataWindowOf(const TMX9RegMaps::tWindow& bar0,
                                            TMX9RegMaps& regMaps, nQVBRALS100::tStatus& status);

   TMX9RegMaps::tWindow _dataWindow;
   wexeltools::SPIController _spiController;
   tmx9tools::WriteProtectController _writeProtectController;
   nonvolatilememorytools::SST25VFFlashController _flashController;

   TMX9Controllers(const TMX9Controllers&) = delete;
   TMX9Controllers& operator=(const TMX9Controllers&) = delete;
};

}  // namespace qv5917_driver
