// Level 11: loading of the calibration constants from the calibration storage maps (through
// their soft copies) into the isolated FPGA, and the channel's noise waveform.
//
// Construction builds the channel-0 loader over the level-9 isolated-channel map and
// desired-state bank and charge-balance controller and the level-3 calibration maps,
// low-current voltage-offset map and open-loop-mode flatness map, and the noise-waveform table over the isolated-channel map;
// then, while the status is clean, runs loadCalibration(channel mask 1, check maps): the first
// qualifying calibration map is loaded (ChannelCalibrationLoader.h). Its error is the level's.
// The task stays alive as the calibration service: a later load reads the self-calibration
// map's soft copy without the map checks (its version is still checked). Teardown writes
// nothing.
//
// One mutex is held across a whole load, rows and noise waveform: two loads of the channel's
// owner at once (two of its threads) would otherwise set the same soft copies together, and
// interleave their waveforms, whose samples the memory stores at consecutive addresses from
// the last address written. Nothing else takes it, and it is taken before the maps' locks.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/controllers/isolated/CalibrationControllers.h>
#include <qv5917_driver/regMaps/IsolatedRegMaps.h>
#include <qv5917_driver/services/CalibrationService.h>
#include <qv5917_driver/setupTeardownTask/ChannelCalibrationLoader.h>

namespace qv5917_driver
{

class IsolatedObjects;
class TMX9Objects;

// The 239-sample sine of the channel's noise-waveform memory.
class NoiseWaveformTable
{
public:
   explicit NoiseWaveformTable(IsolatedRegMaps::tIsoChannelRegMap* isoChannel)
       : _isoChannel(isoChannel)
   {
   }

   // Write address 0, then every sample in order, each write forced.
   void writeNoiseWaveform(nQVBRALS100::tStatus& status);

private:
   IsolatedRegMaps::tIsoChannelRegMap* _isoChannel;
};

class LoadCalibrationValues final : public CalibrationService
{
public:
   static constexpr uint32_t kNumberOfPhysicalChannels =
       CalibrationControllers::numberOfPhysicalChannels;

   // Both task pointers are asserted. kStatusMemoryFull when the mutex cannot be created
   // (nothing is loaded then).
   LoadCalibrationValues(IsolatedObjects* isolatedObjects, TMX9Objects* tmx9Objects,
                         nQVBRALS100::tStatus& status);
   ~LoadCalibrationValues();

   // For every set bit n of the mask (bit 0 upward) loader n's load, then the noise waveform,
   // whatever the mask. The board device allows only bit 0.
   void loadCalibration(uint64_t channelMask, bool checkMaps, nQVBRALS100::tStatus& status);

   // CalibrationService: loadCalibration(channelMask, no map checks).
   void loadCalibrationToFirmwareFromStorageMapSoftcopy(uint64_t channelMask,
                                                        nQVBRALS100::tStatus& status) override;

   ChannelCalibrationLoader& getLoader(uint32_t channel) { return _loaders[channel]; }

private:
   ChannelCalibrationLoader _loaders[kNumberOfPhysicalChannels];
   NoiseWaveformTable _noiseWaveform;
   nQVBRAL000::tMutex _mutex;

   LoadCalibrationValues(const LoadCalibrationValues&) = delete;
   LoadCalibrationValues& operator=(const LoadCalibrationValues&) = delete;
};

}  // namespace qv5917_driver
