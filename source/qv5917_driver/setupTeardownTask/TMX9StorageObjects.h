// The calibration flash's storage objects of setup level 3: the board's twenty storage maps
// over the flash window (registered by name in the storage-map dispatcher), the channel's
// calibration-map record (the default, factory, external and self calibration maps with the
// accepted versions 1.0.0d9 to 1.0.0d11), and the storage-map checksum and version checkers
// over them.
//
// Construction builds them in that order on the task's status; the maps register themselves
// while the status is clean. addCheckers puts the checksum checker, then the version checker,
// into the board helper's hardware-state-checker composite; removeCheckers (or the destruction)
// takes out again what addCheckers put in, the version checker first. Destruction removes the maps'
// names and touches neither the flash nor the composite. The window and the dispatcher are not
// owned.
//
// As the board-information service, getSerialNumber answers the "Manufacturing" map's
// boardSerialNumber from its soft copy: kStatusManufacturingChecksumInvalid when the stored
// checksum does not match the contents, kStatusMapVersionNotAccepted when the stored versions do
// not overlap 1.0.0d3 to 1.0.0d4; 0 on any error.
#pragma once

#include <deviceWindow/DeviceWindow.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <qv5917_driver_codegen/QuelvarStorageMaps.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/StorageMapDispatcher.h>
#include <tavik_shared/ChannelCalibrationStorageMaps.h>

#include <qv5917_driver/hardwareStateCheckers/StorageMapCheckers.h>
#include <qv5917_driver/services/BoardInformationService.h>

namespace qv5917_driver
{

class TMX9StorageObjects : public BoardInformationService
{
public:
   TMX9StorageObjects(devicewindow::DeviceWindow* flashWindow,
                      storagemap::StorageMapDispatcher* storageMapDispatcher,
                      nQVBRALS100::tStatus& status);
   ~TMX9StorageObjects() {}

   [[nodiscard]] uint32_t getSerialNumber(nQVBRALS100::tStatus& status) override;

   void addCheckers(dravk::HardwareStateCheckerComposite& checkers, nQVBRALS100::tStatus& status);
   // Takes out of the composite the checkers addCheckers put into it; nothing when none is in.
   void removeCheckers(dravk::HardwareStateCheckerComposite& checkers);

   qv5917_storagemaps::QuelvarStorageMaps& getStorageMaps() { return _storageMaps; }
   tavik_shared::ChannelCalibrationStorageMaps& getCalibrationMaps() { return _calibrationMaps; }
   StorageMapChecksumChecker& getChecksumChecker() { return _checksumChecker; }
   StorageMapVersionChecker& getVersionChecker() { return _versionChecker; }

private:
   qv5917_storagemaps::QuelvarStorageMaps _storageMaps;
   tavik_shared::ChannelCalibrationStorageMaps _calibrationMaps;
   StorageMapChecksumChecker _checksumChecker;
   StorageMapVersionChecker _versionChecker;
   typedef dravk::CheckerSet<TMX9StorageObjects, 2> tCheckerSet;
   static const tCheckerSet::Table kCheckers;
   tCheckerSet _checkerSet;

   TMX9StorageObjects(const TMX9StorageObjects&) = delete;
   TMX9StorageObjects& operator=(const TMX9StorageObjects&) = delete;
};

}  // namespace qv5917_driver
