// The four calibration maps of one channel (default, factory, external, self, in that order)
// and the range of map versions the driver accepts for them. The maps are not owned.
#pragma once

#include <stdint.h>

#include <qv5917_driver_codegen/CalibrationStorageMap.h>
#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

struct ChannelCalibrationStorageMaps
{
   static constexpr uint32_t kNumberOfMaps = 4;

   qv5917_storagemaps::CalibrationStorageMap* defaultCalibration;
   qv5917_storagemaps::CalibrationStorageMap* factoryCalibration;
   qv5917_storagemaps::CalibrationStorageMap* externalCalibration;
   qv5917_storagemaps::CalibrationStorageMap* selfCalibration;
   uint32_t highestAcceptedVersion;
   uint32_t lowestAcceptedVersion;

   // Map i in the order default, factory, external, self.
   qv5917_storagemaps::CalibrationStorageMap* getMap(uint32_t i) const;

   // True when the four maps' checksums are valid, checked in the order default, factory,
   // external, self and stopping at the first that is not; false at once when the status is
   // already fatal.
   bool areChecksumsValid(nQVBRALS100::tStatus& status) const;
};

}  // namespace tavik_shared
