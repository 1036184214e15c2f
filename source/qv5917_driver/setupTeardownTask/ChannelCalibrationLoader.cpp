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

// One load's working state: the map it reads and the values kept for later rows.
struct ChannelCalibrationLoader::Load
{
   storagemap::StorageMapCommon* calibration;
   uint32_t slots[kSlotCount];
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
   qv5917_storagemaps::CalibrationStorageMap* map =
       checkMaps ? chooseMap(status) : _calibrationMaps->selfCalibration;
   if (map != nullptr)
   {
      loadFromMap(*map, status);
   }
}

void ChannelCalibrationLoader::loadFromMap(qv5917_storagemaps::CalibrationStorageMap& map,
                                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!isCalibrationMapVersionAccepted(map, status))
   {
      QV_RETURN_IF_FATAL(status);
      QV_SET_STATUS(status, storagemap::kStatusMapVersionNotAccepted);
      return;
   }
   Load load = {&map, {}};
   for (const Group& group : kGroups)
   {
      runGroup(group, load, status);
      QV_RETURN_IF_FATAL(status);
   }
}

void ChannelCalibrationLoader::runGroup(const Group& group, Load& load,
                                        nQVBRALS100::tStatus& status)
{
   // Every value of the group first, so that a value out of range leaves the group unwritten.
   uint32_t values[kLargestGroup];
   for (uint16_t i = 0; i < group.count; ++i)
   {
      values[i] = valueOf(kRows[group.first + i], load, status);
      QV_RETURN_IF_FATAL(status);
   }
   for (uint16_t i = 0; i < group.count; ++i)
   {
      write(kRows[group.first + i], values[i], load, status);
      QV_RETURN_IF_FATAL(status);
   }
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
