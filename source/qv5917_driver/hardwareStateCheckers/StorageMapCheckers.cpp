/*
 * Judges whether the storage maps in the calibration flash can be used, with one checker for
 * versions and one for checksums. In each, checkHardwareState calls a bool method that walks the
 * checks table, and turns a false result into a status code. Calibration rows are handled
 * differently by the two: the version walk resolves them one by one through the calibration
 * record, while the checksum walk has the record check its maps in a single call. The bool methods
 * also return false after a read error, so their result has to be read together with the status.
 */
#include <qv5917_driver/hardwareStateCheckers/StorageMapCheckers.h>

#include <deviceWindow/WindowLock.h>
#include <qv5917_driver/hardwareStateCheckers/StorageMapVersionRange.h>
#include <qvsdbg/qvsdbg.h>
#include <storageMapGenerator/StorageMapCommon.h>
#include <storageMapGenerator/statusCodes.h>

namespace qv5917_driver
{

namespace
{

using qv5917_storagemaps::QuelvarStorageMaps;
using qv5917_storagemaps::StorageMapCheck;

// The map of one check: a calibration row is the record's map of the same position among the
// calibration rows (the table lists them in the record's order).
storagemap::StorageMapCommon& mapOf(QuelvarStorageMaps& maps,
                                    const tavik_shared::ChannelCalibrationStorageMaps& record,
                                    const StorageMapCheck& check, uint32_t calibrationRow)
{
   if (!check.throughCalibrationMaps)
   {
      return maps.getMap(check.map);
   }
   storagemap::StorageMapCommon* const map = record.getMap(calibrationRow);
   // Ties the two orders together: if the table listed its calibration rows in another order than
   // the record, a position would yield a different map from the one the row names.
   QVSDBG_ASSERT(map == &maps.getMap(check.map));
   return *map;
}

}  // namespace

// ---- versions ----

StorageMapVersionChecker::StorageMapVersionChecker(
    QuelvarStorageMaps* maps, tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps)
    : _maps(maps), _calibrationMaps(calibrationMaps)
{
}

void StorageMapVersionChecker::checkHardwareState(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // False can also mean that reading a map failed, so the version code is set only when no such
   // error is present.
   if (!areVersionsValid(status) && status.isNotFatal())
   {
      QV_SET_STATUS(status, storagemap::kStatusMapVersionNotAccepted);
   }
}

bool StorageMapVersionChecker::areVersionsValid(nQVBRALS100::tStatus& status)
{
   // Counts calibration rows only, not table rows: if the first one stood at i = 3, it would still
   // be looked up as position 0 of the record.
   uint32_t calibrationRow = 0;
   for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfChecks; ++i)
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      const StorageMapCheck& check = QuelvarStorageMaps::getCheck(i);
      // Must run before the counter is advanced below, because the lookup needs this row's own
      // position.
      storagemap::StorageMapCommon& map = mapOf(*_maps, *_calibrationMaps, check, calibrationRow);
      uint32_t lowest = check.lowestAcceptedVersion;
      uint32_t highest = check.highestAcceptedVersion;
      if (check.throughCalibrationMaps)
      {
         // The record's range replaces the one in the table row, so editing the table's version
         // numbers for a calibration row has no effect here.
         lowest = _calibrationMaps->lowestAcceptedVersion;
         highest = _calibrationMaps->highestAcceptedVersion;
         ++calibrationRow;
      }
      uint32_t oldest = 0;
      uint32_t version = 0;
      {
         // Both words as one: a raw write by name that replaces them lands before or after.
         devicewindow::WindowHold hold(*map.getWindow());
         map.getVersionWord(storagemap::kOldestCompatibleMapVersionFieldId, 0, 1, &oldest,
                            status);
         map.getVersionWord(storagemap::kMapVersionFieldId, 0, 1, &version, status);
      }
      // After a failed read the two words may still hold their initial zeros and must not be
      // judged. The lock has already been released at this point.
      QV_RETURN_VALUE_IF_FATAL(status, false);
      // With an accepted range of 2 to 4, a stored [1, 3] passes because 1 <= 4 and 2 <= 3; [5, 6]
      // fails because 5 > 4, and [3, 2] fails as malformed.
      if (!isStorageMapVersionAccepted(oldest, version, lowest, highest))
      {
         return false;
      }
   }
   return status.isNotFatal();
}

// ---- checksums ----

StorageMapChecksumChecker::StorageMapChecksumChecker(
    QuelvarStorageMaps* maps, tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps)
    : _maps(maps), _calibrationMaps(calibrationMaps)
{
}

void StorageMapChecksumChecker::checkHardwareState(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!areChecksumsValid(status))
   {
      QV_SET_STATUS(status, storagemap::kStatusMapChecksumMismatch);
   }
}

bool StorageMapChecksumChecker::areChecksumsValid(nQVBRALS100::tStatus& status)
{
   // Lets the first calibration row trigger the record's check and the later ones skip it, so the
   // same maps are not summed again for each row.
   bool calibrationChecked = false;
   for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfChecks; ++i)
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      const StorageMapCheck& check = QuelvarStorageMaps::getCheck(i);
      if (check.throughCalibrationMaps)
      {
         // The four calibration maps at once, through their record.
         if (!calibrationChecked && !_calibrationMaps->areChecksumsValid(status))
         {
            return false;
         }
         calibrationChecked = true;
         continue;
      }
      if (!_maps->getMap(check.map).isChecksumValid(status))
      {
         return false;
      }
   }
   // Catches an error raised while checking the last row, which the test at the top of the loop no
   // longer sees.
   return status.isNotFatal();
}

}  // namespace qv5917_driver
