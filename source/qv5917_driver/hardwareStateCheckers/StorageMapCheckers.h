// The hardware-state checkers of the calibration flash: whether the storage maps the driver
// relies on carry versions it accepts, and whether their checksums match their contents.
//
// Both walk the maps of the board's checks table (QuelvarStorageMaps::getCheck) in its order,
// stopping at the first map that fails or when the status becomes fatal; the channel's four
// calibration maps are reached through the channel's calibration-map record, which also gives
// their accepted range. The maps are read from the flash window's soft copy (the flash as
// loaded on first use, plus writes not yet flushed); nothing is refreshed. Each map's two
// version words are read under its window's lock, and each checksum check holds it too
// (StorageMapCommon::isChecksumValid), so a raw write by name that replaces them is seen
// wholly or not at all. A window failure leaves the window's code and the checker adds none of
// its own.
//
// The checkers hold no state; the map set and the record are not owned.
#pragma once

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qv5917_driver_codegen/QuelvarStorageMaps.h>
#include <qvbral/quarks/status/status.h>
#include <tavik_shared/ChannelCalibrationStorageMaps.h>

namespace qv5917_driver
{

class StorageMapVersionChecker : public dravk::HardwareStateCheckerInterface
{
public:
   StorageMapVersionChecker(qv5917_storagemaps::QuelvarStorageMaps* maps,
                            tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps);
   ~StorageMapVersionChecker() override {}

   // kStatusMapVersionNotAccepted when a map's versions are not accepted (and the status is
   // still clean).
   void checkHardwareState(nQVBRALS100::tStatus& status) override;
   // True when every map's stored [oldest, version] overlaps its accepted range.
   virtual bool areVersionsValid(nQVBRALS100::tStatus& status);

private:
   qv5917_storagemaps::QuelvarStorageMaps* _maps;
   tavik_shared::ChannelCalibrationStorageMaps* _calibrationMaps;

   StorageMapVersionChecker(const StorageMapVersionChecker&) = delete;
   StorageMapVersionChecker& operator=(const StorageMapVersionChecker&) = delete;
};

class StorageMapChecksumChecker : public dravk::HardwareStateCheckerInterface
{
public:
   StorageMapChecksumChecker(qv5917_storagemaps::QuelvarStorageMaps* maps,
                             tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps);
   ~StorageMapChecksumChecker() override {}

   // kStatusMapChecksumMismatch when a map's stored checksum differs from its CRC-32 (an
   // earlier error of the maps themselves is kept).
   void checkHardwareState(nQVBRALS100::tStatus& status) override;
   // True when every map's checksum is valid.
   virtual bool areChecksumsValid(nQVBRALS100::tStatus& status);

private:
   qv5917_storagemaps::QuelvarStorageMaps* _maps;
   tavik_shared::ChannelCalibrationStorageMaps* _calibrationMaps;

   StorageMapChecksumChecker(const StorageMapChecksumChecker&) = delete;
   StorageMapChecksumChecker& operator=(const StorageMapChecksumChecker&) = delete;
};

}  // namespace qv5917_driver
