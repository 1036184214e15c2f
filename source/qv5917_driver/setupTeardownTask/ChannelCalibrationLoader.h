// The calibration loader of one channel: chooses a calibration map and moves its constants
// into the isolated FPGA by running the generated row table (CalibrationLoadDescription.h).
//
// Map choice (loadFromStorageMaps): unchecked, the self-calibration map (nothing when there is
// none); checked, the first of self, external, factory and default whose checksum is valid and
// whose stored version range overlaps the accepted one. No qualifying map loads nothing and is
// no error.
//
// Register load (loadFromMap): the map's stored versions must overlap the accepted range
// (else kStatusMapVersionNotAccepted, nothing written); then the table's groups in order. Every
// register write is forced, except the charge-balance offsets, which the charge-balance
// controller writes only when they change. A value outside its conversion range stops the load with
// kStatusCalibrationValueOutOfRange before anything of its group is written (a range group
// holds all of one range's values, so no range is ever written in part).
//
// Reading and writing: the loader chooses its map and reads every value of the load (the
// version checks, the rules' versions, every field) while it holds the locks of the maps'
// windows, then lets them go and writes the registers. So a raw write to the flash window by
// name (another session replacing a whole map in one call) lands wholly before or wholly after
// the reading, and the firmware never gets some groups of one map and the rest of another; no
// window lock is held around a register write (a mailbox transaction, whose fault handling
// reads the storage maps).
//
// All pointers are borrowed. The loader takes no lock of its own: loads run with IO gated off
// or behind the device's IO gate, one at a time under the calibration service's mutex
// (LoadCalibrationValues.h).
#pragma once

#include <stdint.h>

#include <qv5917_driver_codegen/CalibrationStorageMap.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/StorageMapCommon.h>
#include <tavik_shared/ChannelCalibrationStorageMaps.h>

#include <qv5917_driver/controllers/isolated/ChargeBalanceController.h>
#include <qv5917_driver/regMaps/IsolatedRegMaps.h>
#include <qv5917_driver/setupTeardownTask/CalibrationLoadDescription.h>

namespace qv5917_driver
{

class ChannelCalibrationLoader
{
public:
   ChannelCalibrationLoader(IsolatedRegMaps::tIsoChannelRegMap* isoChannel,
                            IsolatedRegMaps::tStateRegMap* desiredState,
                            const tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps,
                            storagemap::StorageMapCommon* lowCurrentMap,
                            storagemap::StorageMapCommon* openLoopMap,
                            ChargeBalanceController* chargeBalanceController);

   void loadFromStorageMaps(bool checkMaps, nQVBRALS100::tStatus& status);
   void loadFromMap(qv5917_storagemaps::CalibrationStorageMap& map, nQVBRALS100::tStatus& status);

   // The map a checked choice takes (null when none qualifies).
   qv5917_storagemaps::CalibrationStorageMap* chooseMap(nQVBRALS100::tStatus& status);

private:
   struct Load;
   class ReadHold;

   // Reads every value of the load (the version check first); a value out of range or a failed
   // read stops the reading at its group, in load.readStatus.
   void readValues(Load& load, nQVBRALS100::tStatus& status);
   // Writes the groups read in full, then merges what stopped the reading.
   void writeValues(Load& load, nQVBRALS100::tStatus& status);
   uint32_t valueOf(const calibrationload::Row& row, Load& load, nQVBRALS100::tStatus& status);
   storagemap::FixedPoint fixedPointOf(const calibrationload::Row& row,
                                       storagemap::StorageMapCommon& map,
                                       nQVBRALS100::tStatus& status);
   bool ruleGivesZero(const calibrationload::Row& row, Load& load, nQVBRALS100::tStatus& status);
   void write(const calibrationload::Row& row, uint32_t value, Load& load,
              nQVBRALS100::tStatus& status);

   IsolatedRegMaps::tIsoChannelRegMap* _isoChannel;
   IsolatedRegMaps::tStateRegMap* _desiredState;
   const tavik_shared::ChannelCalibrationStorageMaps* _calibrationMaps;
   storagemap::StorageMapCommon* _lowCurrentMap;
   storagemap::StorageMapCommon* _openLoopMap;
   ChargeBalanceController* _chargeBalanceController;

   ChannelCalibrationLoader(const ChannelCalibrationLoader&) = delete;
   ChannelCalibrationLoader& operator=(const ChannelCalibrationLoader&) = delete;
};

// Whether map's stored versions overlap the accepted calibration-map range (versions read from
// its soft copy; false on an error).
[[nodiscard]] bool isCalibrationMapVersionAccepted(storagemap::StorageMapCommon& map,
                                                   nQVBRALS100::tStatus& status);

}  // namespace qv5917_driver
