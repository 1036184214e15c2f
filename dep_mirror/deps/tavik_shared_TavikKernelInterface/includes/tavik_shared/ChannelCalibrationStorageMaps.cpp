/*
 * Puts the four named map pointers behind one index so that the checksum check can walk them in a
 * fixed order.
 */
#include <tavik_shared/ChannelCalibrationStorageMaps.h>

#include <qvsdbg/qvsdbg.h>

namespace tavik_shared
{

qv5917_storagemaps::CalibrationStorageMap* ChannelCalibrationStorageMaps::getMap(uint32_t i) const
{
   QVSDBG_ASSERT(i < kNumberOfMaps);
   // The order of this initializer defines the indices.
   qv5917_storagemaps::CalibrationStorageMap* const maps[kNumberOfMaps] = {
       defaultCalibration, factoryCalibration, externalCalibration, selfCalibration};
   return maps[i];
}

bool ChannelCalibrationStorageMaps::areChecksumsValid(nQVBRALS100::tStatus& status) const
{
   for (uint32_t i = 0; i < kNumberOfMaps; ++i)
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      qv5917_storagemaps::CalibrationStorageMap* const map = getMap(i);
      QVSDBG_ASSERT(map != nullptr);
      if (!map->isChecksumValid(status))
      {
         return false;
      }
   }
   // The loop tests the status only before each map, so an error set while checking the last one
   // is caught here.
   return status.isNotFatal();
}

}  // namespace tavik_shared
