#include <qv5917_driver/setupTeardownTask/TMX9StorageObjects.h>

namespace qv5917_driver
{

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
   _checkerSet.remove();
}

}  // namespace qv5917_driver
