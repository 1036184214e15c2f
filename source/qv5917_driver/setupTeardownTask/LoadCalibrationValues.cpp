/*
 * Writes calibration constants and then the noise waveform to the isolated channel, once during
 * construction and again on each later request. Both public entries end in loadCalibration, which
 * holds one mutex across the loaders and the waveform, so two loads cannot interleave their
 * register writes.
 */
#include <qv5917_driver/setupTeardownTask/LoadCalibrationValues.h>

#include <qv5917_driver/calibration/CalibrationLoadTable.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// Lets an assertion sit inside the initializer list. Braced initializers are evaluated left to
// right, so tmx9Objects is asserted in the third loader argument before the next two use it
// directly.
TMX9Objects& asserted(TMX9Objects* tmx9Objects, IsolatedObjects* isolatedObjects)
{
   QVSDBG_ASSERT(isolatedObjects != nullptr);
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   return *tmx9Objects;
}

}  // namespace

void NoiseWaveformTable::writeNoiseWaveform(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The write address is set once, and the samples then all go to one data field, so their order
   // in kNoiseSamples matters. Each call starts again from address 0.
   _isoChannel->write(calibrationload::kNoiseWriteAddressField, 0, true, status, 0);
   for (uint16_t sample : calibrationload::kNoiseSamples)
   {
      _isoChannel->write(calibrationload::kNoiseDataField, sample, true, status, 0);
      // Stops at the first failed write; the samples before it stay written.
      QV_RETURN_IF_FATAL(status);
   }
}

LoadCalibrationValues::LoadCalibrationValues(IsolatedObjects* isolatedObjects,
                                             TMX9Objects* tmx9Objects,
                                             nQVBRALS100::tStatus& status)
    : _loaders{{isolatedObjects->getRegMaps().getIsoChannelRegMap(),
                &isolatedObjects->getRegMaps().getDesiredState(),
                &asserted(tmx9Objects, isolatedObjects).getStorageObjects().getCalibrationMaps(),
                &tmx9Objects->getStorageObjects()
                     .getStorageMaps()
                     .getLowCurrentVoltageOffsetSelfCalibrationChannel0(),
                &tmx9Objects->getStorageObjects().getStorageMaps().getLCROpenLoopModeFlatnessChannel0(),
                isolatedObjects->getCalibrationControllers().getChargeBalanceController(0)}},
      _noiseWaveform(isolatedObjects->getRegMaps().getIsoChannelRegMap()),
      _mutex()
{
   // The mutex must exist before the first load, which locks it. If creation fails fatally,
   // loadCalibration returns before reaching the guard.
   _mutex.create(status);
   loadCalibration(1, true, status);
}

LoadCalibrationValues::~LoadCalibrationValues()
{
   _mutex.destroy();
}

void LoadCalibrationValues::loadCalibration(uint64_t channelMask, bool checkMaps,
                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   for (uint32_t channel = 0; channel < kNumberOfPhysicalChannels; ++channel)
   {
      // Bit n selects channel n: with mask 5, channel 1 is skipped because (5 >> 1) & 1 is 0. Bits
      // beyond the last physical channel are ignored without an error.
      if ((channelMask >> channel) & 1u)
      {
         _loaders[channel].loadFromStorageMaps(checkMaps, status);
      }
   }
   // Does not depend on the mask, so even a mask of 0 rewrites the waveform. After a fatal loader
   // error it writes nothing.
   _noiseWaveform.writeNoiseWaveform(status);
}

void LoadCalibrationValues::loadCalibrationToFirmwareFromStorageMapSoftcopy(
    uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   // Passing false takes the self-calibration map without the checked search through the other
   // maps.
   loadCalibration(channelMask, false, status);
}

}  // namespace qv5917_driver
