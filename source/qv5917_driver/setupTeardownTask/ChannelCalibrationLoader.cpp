#include <qv5917_driver/setupTeardownTask/ChannelCalibrationLoader.h>

#include <qv5917_driver/calibration/CalibrationLoadTable.h>
#include <qv5917_driver/hardwareStateCheckers/StorageMapVersionRange.h>
#include <qv5917_driver/setupTeardownTask/CalibrationConversions.h>
#include <qv5917_driver/statusCodes.h>
#include <qvsdbg/qvsdbg.h>
#include <storageMapGenerator/statusCodes.h>

namespace qv5917_driver
{

using namespace calibrationload;

// One load's working state: the map it reads, the values kept for later rows, and every row's
// value, read before the first register is written.
struct ChannelCalibrationLoader::Load
{
   storagemap::StorageMapCommon* calibration;
   uint32_t slots[kSlotCount];
   uint32_t values[kRowCount];
   // The groups whose values were all read, and what stopped the reading there (a value out of
   // its conversion range, a failed read of a map): the groups before it are still written.
   uint16_t groupsRead;
   nQVBRALS100::tStatus readStatus;
};

// The locks of the windows the maps of a load live in (the flash window, for every map of this
// board), held while the loader chooses its map and reads its values: no raw write to a window
// by name lands between two of those reads. The registers are written after the locks are let
// go, so that no window lock is held around a mailbox transaction (whose fault handling reads
// the storage maps through the same windows: the storage-map checkers).
class ChannelCalibrationLoader::ReadHold
{
public:
   explicit ReadHold(const ChannelCalibrationLoader& loader) : _count(0)
   {
      hold(loader._lowCurrentMap);
      hold(loader._openLoopMap);
      for (uint32_t i = 0; i < tavik_shared::ChannelCalibrationStorageMaps::kNumberOfMaps; ++i)
      {
         hold(loader._calibrationMaps->getMap(i));
      }
   }
   ~ReadHold()
   {
      while (_count > 0)
      {
         _locks[--_count]->release();
      }
   }

private:
   void hold(storagemap::StorageMapCommon* map)
   {
      nQVBRAL000::tMutex* const lock = map != nullptr ? map->getWindow()->getLock() : nullptr;
      if (lock != nullptr)
      {
         QVSDBG_ASSERT(_count < kMaximumLocks);
         lock->acquire();
         _locks[_count++] = lock;
      }
   }

   static constexpr uint32_t kMaximumLocks =
       2 + tavik_shared::ChannelCalibrationStorageMaps::kNumberOfMaps;
   nQVBRAL000::tMutex* _locks[kMaximumLocks];
   uint32_t _count;

   ReadHold(const ReadHold&) = delete;
   ReadHold& operator=(const ReadHold&) = delete;
};

namespace
{

uint32_t versionWord(storagemap::StorageMapCommon& map, uint32_t fieldId,
                     nQVBRALS100::tStatus& status)
{
   uint32_t value = 0;
   map.getVersionWord(fieldId, 0, 1, &value, status);
   return value;
}

}  // namespace

bool isCalibrationMapVersionAccepted(storagemap::StorageMapCommon& map,
                                     nQVBRALS100::tStatus& status)
{
   const uint32_t oldest =
       versionWord(map, storagemap::kOldestCompatibleMapVersionFieldId, status);
   const uint32_t version = versionWord(map, storagemap::kMapVersionFieldId, status);
   QV_RETURN_VALUE_IF_FATAL(status, false);
   return isStorageMapVersionAccepted(oldest, version, kLowestMapVersion, kHighestMapVersion);
}

ChannelCalibrationLoader::ChannelCalibrationLoader(
    IsolatedRegMaps::tIsoChannelRegMap* isoChannel, IsolatedRegMaps::tStateRegMap* desiredState,
    const tavik_shared::ChannelCalibrationStorageMaps* calibrationMaps,
    storagemap::StorageMapCommon* lowCurrentMap, storagemap::StorageMapCommon* openLoopMap,
    ChargeBalanceController* chargeBalanceController)
    : _isoChannel(isoChannel),
      _desiredState(desiredState),
      _calibrationMaps(calibrationMaps),
      _lowCurrentMap(lowCurrentMap),
      _openLoopMap(openLoopMap),
      _chargeBalanceController(chargeBalanceController)
{
}

qv5917_storagemaps::CalibrationStorageMap* ChannelCalibrationLoader::chooseMap(
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   // Self, external, factory, default: the record holds them the other way round.
   for (uint32_t i = tavik_shared::ChannelCalibrationStorageMaps::kNumberOfMaps; i-- > 0;)
   {
      qv5917_storagemaps::CalibrationStorageMap* map = _calibrationMaps->getMap(i);
      if (map != nullptr && map->isChecksumValid(status) &&
          isCalibrationMapVersionAccepted(*map, status))
      {
         return map;
      }
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   }
   return nullptr;
}

void ChannelCalibrationLoader::loadFromStorageMaps(bool checkMaps, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   Load load = {};
   {
      ReadHold hold(*this);
      load.calibration = checkMaps ? chooseMap(status) : _calibrationMaps->selfCalibration;
      if (load.calibration == nullptr)
      {
         return;
      }
      readValues(load, status);
   }
   writeValues(load, status);
}

void ChannelCalibrationLoader::loadFromMap(qv5917_storagemaps::CalibrationStorageMap& map,
                                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   Load load = {};
   load.calibration = &map;
   {
      ReadHold hold(*this);
      readValues(load, status);
   }
   writeValues(load, status);
}

void ChannelCalibrationLoader::readValues(Load& load, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!isCalibrationMapVersionAccepted(*load.calibration, status))
   {
      QV_RETURN_IF_FATAL(status);
      QV_SET_STATUS(status, storagemap::kStatusMapVersionNotAccepted);
      return;
   }
   for (const Group& group : kGroups)
   {
      // Every value of the group first, so that a value out of range leaves the group unwritten.
      for (uint16_t i = 0; i < group.count; ++i)
      {
         load.values[group.first + i] = valueOf(kRows[group.first + i], load, load.readStatus);
         QV_RETURN_IF_FATAL(load.readStatus);
      }
      // The values the group keeps for later rows, as its writes will keep them.
      for (uint16_t i = 0; i < group.count; ++i)
      {
         const Row& row = kRows[group.first + i];
         if (row.targetKind == kTargetSlot)
         {
            load.slots[row.target] = load.values[group.first + i];
         }
      }
      ++load.groupsRead;
   }
}

void ChannelCalibrationLoader::writeValues(Load& load, nQVBRALS100::tStatus& status)
{
   for (uint16_t g = 0; g < load.groupsRead; ++g)
   {
      const Group& group = kGroups[g];
      for (uint16_t i = 0; i < group.count; ++i)
      {
         write(kRows[group.first + i], load.values[group.first + i], load, status);
         QV_RETURN_IF_FATAL(status);
      }
   }
   status.merge(load.readStatus);
}

uint32_t ChannelCalibrationLoader::valueOf(const Row& row, Load& load,
                                           nQVBRALS100::tStatus& status)
{
   switch (row.source)
   {
      case kSourceRange:
         return row.field;
      case kSourceSlot:
         return load.slots[row.field];
      default:
         break;
   }
   storagemap::StorageMapCommon& map = row.source == kSourceCalibration ? *load.calibration
                                       : row.source == kSourceLowCurrent ? *_lowCurrentMap
                                                                         : *_openLoopMap;
   if (row.conversion == kConversionLimit)
   {
      int16_t limit = 0;
      map.getInt16(row.field, row.element, 1, &limit, status);
      return static_cast<uint16_t>(limit);
   }
   const storagemap::FixedPoint value =
       ruleGivesZero(row, load, status) ? storagemap::FixedPoint() : fixedPointOf(row, map, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   uint32_t word = 0;
   if (!convertCalibrationValue(value, row.conversion, word))
   {
      QV_SET_STATUS(status, kStatusCalibrationValueOutOfRange);
   }
   return word;
}

storagemap::FixedPoint ChannelCalibrationLoader::fixedPointOf(const Row& row,
                                                              storagemap::StorageMapCommon& map,
                                                              nQVBRALS100::tStatus& status)
{
   storagemap::FixedPoint value;
   map.getFixedPoint(row.field, row.element, 1, &value, status);
   if (row.divisor != 0)
   {
      value = divideFixedPoint(value, row.divisor);
   }
   if (row.addedField != kNoField)
   {
      storagemap::FixedPoint added;
      map.getFixedPoint(row.addedField, row.element, 1, &added, status);
      // main + (vgnd / 9): the division binds first.
      value = addFixedPoint(value, divideFixedPoint(added, row.addedDivisor));
   }
   return value;
}

bool ChannelCalibrationLoader::ruleGivesZero(const Row& row, Load& load,
                                             nQVBRALS100::tStatus& status)
{
   switch (row.rule)
   {
      case kRuleZeroAtLowest:
         return versionWord(*load.calibration, storagemap::kMapVersionFieldId, status) ==
                kLowestMapVersion;
      case kRuleZeroBeforeOpenLoop:
         return versionWord(*_openLoopMap, storagemap::kMapVersionFieldId, status) <
                kOpenLoopZerosVersion;
      default:
         return false;
   }
}

void ChannelCalibrationLoader::write(const Row& row, uint32_t value, Load& load,
                                     nQVBRALS100::tStatus& status)
{
   switch (row.targetKind)
   {
      case kTargetState:
         _desiredState->write(row.target, value, true, status, 0);
         break;
      case kTargetChannel:
         _isoChannel->write(row.target, value, true, status, 0);
         break;
      case kTargetChargeBalance:
         _chargeBalanceController->setChargeBalanceOffset(row.element, value, status);
         break;
      case kTargetSlot:
         load.slots[row.target] = value;
         break;
   }
}

}  // namespace qv5917_driver
