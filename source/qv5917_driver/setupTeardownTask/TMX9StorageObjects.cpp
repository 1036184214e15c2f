/*
 * Ties the storage maps, the calibration record and the two checkers into one object, and answers
 * serial-number requests from the Manufacturing map. The record and the checkers hold pointers
 * into sibling members, so the maps must be declared first and the object must stay where it was
 * built. A serial number is given out only after the map has passed its checksum and version
 * tests.
 */
#include <qv5917_driver/setupTeardownTask/TMX9StorageObjects.h>

#include <qvsdbg/qvsdbg.h>
#include <storageMapGenerator/statusCodes.h>

#include <qv5917_driver/hardwareStateCheckers/StorageMapVersionRange.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

// Entries name members, not objects; addCheckers supplies the instance. The number of entries must
// agree with the 2 in tCheckerSet.
const TMX9StorageObjects::tCheckerSet::Table TMX9StorageObjects::kCheckers = {
    &tCheckerSet::memberAt<&TMX9StorageObjects::_checksumChecker>,
    &tCheckerSet::memberAt<&TMX9StorageObjects::_versionChecker>,
};

TMX9StorageObjects::TMX9StorageObjects(devicewindow::DeviceWindow* flashWindow,
                                       storagemap::StorageMapDispatcher* storageMapDispatcher,
                                       nQVBRALS100::tStatus& status)
    : _storageMaps(flashWindow, storageMapDispatcher, status),
      _calibrationMaps{&_storageMaps.getDefaultCalibrationChannel0(),
                       &_storageMaps.getFactoryCalibrationChannel0(),
                       &_storageMaps.getExternalCalibrationChannel0(),
                       &_storageMaps.getSelfCalibrationChannel0(),
                       qv5917_storagemaps::QuelvarStorageMaps::kCalibrationHighestVersion,
                       qv5917_storagemaps::QuelvarStorageMaps::kCalibrationLowestVersion},
      _checksumChecker(&_storageMaps, &_calibrationMaps),
      _versionChecker(&_storageMaps, &_calibrationMaps)
{
}

void TMX9StorageObjects::addCheckers(dravk::HardwareStateCheckerComposite& checkers,
                                     nQVBRALS100::tStatus& status)
{
   _checkerSet.add(checkers, *this, kCheckers, status);
}

void TMX9StorageObjects::removeCheckers(dravk::HardwareStateCheckerComposite& /*checkers*/)
{
   // The set undoes its own additions, which is why the composite parameter is ignored.
   _checkerSet.remove();
}

uint32_t TMX9StorageObjects::getSerialNumber(nQVBRALS100::tStatus& status)
{
   typedef qv5917_storagemaps::QuelvarStorageMaps tMaps;
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   qv5917_storagemaps::ManufacturingStorageMap& manufacturing = _storageMaps.getManufacturing();
   if (!manufacturing.isChecksumValid(status))
   {
      // False can also mean that the check itself failed; that error is kept, and only a false
      // with a non-fatal status becomes the checksum code.
      QV_RETURN_VALUE_IF_FATAL(status, 0);
      QV_SET_STATUS(status, kStatusManufacturingChecksumInvalid);
      return 0;
   }
   // The accepted range is the one the version checker tests the map against.
   for (uint32_t i = 0; i < tMaps::kNumberOfChecks; ++i)
   {
      const qv5917_storagemaps::StorageMapCheck& check = tMaps::getCheck(i);
      // The first Manufacturing entry ends the search, because every path below this test returns.
      if (check.map != tMaps::kManufacturing)
      {
         continue;
      }
      const uint32_t oldest = manufacturing.getOldestCompatibleMapVersion(status);
      const uint32_t version = manufacturing.getMapVersion(status);
      // Testing the status before the comparison reports a failed read as itself, not as a version
      // mismatch.
      QV_RETURN_VALUE_IF_FATAL(status, 0);
      // The stored range must overlap the accepted one: with 1.0.0d3 to 1.0.0d4 accepted, a map
      // storing d4 to d6 passes and one storing d5 to d6 is refused.
      if (!isStorageMapVersionAccepted(oldest, version, check.lowestAcceptedVersion,
                                       check.highestAcceptedVersion))
      {
         QV_SET_STATUS(status, storagemap::kStatusMapVersionNotAccepted);
         return 0;
      }
      return manufacturing.getBoardSerialNumber(status);
   }
   QVSDBG_ASSERT_MSG(false, " The map set checks no Manufacturing map!");
   return 0;
}

}  // namespace qv5917_driver
