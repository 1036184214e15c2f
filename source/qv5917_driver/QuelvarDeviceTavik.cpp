// Board device operations of the tavik group: temperature, compliance, calibration, the
// measure unit's configuration and measurements, charge balance, accessory, auxiliary IO.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/memory/tUserBuffer.h>

namespace qv5917_driver
{

using namespace deviceoperations;

namespace
{

const uint32_t kMeasureUnitConfigurationSize = 64;
const uint32_t kMeasureUnitConfigurationFlagByte = 12;
const uint32_t kAuxiliaryIoConfigurationSize = 32;
const uint32_t kAuxiliaryIoConfigurationWords = kAuxiliaryIoConfigurationSize / 4;

}  // namespace

// ------------------------------------------------------------------ tavik

void QuelvarDevice::tavik_getHardwareErrors_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   Forwards::getHardwareErrors(*helperPtr, eventDescriptor, bufferAddress, bufferSize, status);
}

uint32_t QuelvarDevice::tavik_readTemperatureSensor_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t sensor,
    nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() && sensor != 0)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return Forwards::readTemperatureSensor(*helperPtr, status);
}

bool QuelvarDevice::tavik_queryInCompliance_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel,
    nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      checkChannelIsZero(channel, status);
   }
   return Forwards::queryInCompliance(*helperPtr, channel, status);
}

void QuelvarDevice::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   Forwards::loadCalibrationToFirmwareFromStorageMapSoftcopy(*helperPtr, channelMask, status);
}

void QuelvarDevice::tavik_configureMeasureUnit_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t mode,
    uint64_t configurationAddress, uint32_t configurationSize, uint8_t flag,
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   uint8_t configuration[kMeasureUnitConfigurationSize];
   nQVBRAL000::tUserBuffer(configurationAddress, kMeasureUnitConfigurationSize)
       .read(0, configuration, kMeasureUnitConfigurationSize, status);
   if (status.isNotFatal() && mode == 1 && configuration[kMeasureUnitConfigurationFlagByte] != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   Forwards::configureMeasureUnit(*helperPtr, mode, configuration, flag, status);
}

void QuelvarDevice::tavik_getMeasurement_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel, uint32_t mode,
    uint64_t bufferAddress, uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      checkChannelIsZero(channel, status);
   }
   Forwards::getMeasurement(*helperPtr, eventDescriptor, channel, mode, bufferAddress, bufferSize,
                            status);
}

void QuelvarDevice::tavik_fetchChargeBalanceOffsetRawData_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel, uint32_t index,
    uint64_t bufferAddress, uint32_t sampleCount, nQVBRALS100::tStatus& status)
{
   checkChannelReserved(eventDescriptor, channel, status);
   if (status.isNotFatal() && sampleCount > kMaxChargeBalanceSamples)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   QV_RETURN_IF_FATAL(status);
   const uint64_t bytes = static_cast<uint64_t>(sampleCount) * sizeof(uint64_t);
   uint64_t* const samples = static_cast<uint64_t*>(allocateZeroed(bytes, status));
   Forwards::fetchChargeBalanceOffsetRawData(*helperPtr, channel, index, samples, sampleCount,
                                             status);
   if (status.isNotFatal() && bytes != 0)
   {
      nQVBRAL000::tUserBuffer(bufferAddress, bytes).write(0, samples, bytes, status);
   }
   freeBlock(samples);
}

uint32_t QuelvarDevice::tavik_getConnectedAccessory_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return connectedAccessory;
}

void QuelvarDevice::tavik_setConnectedAccessory_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t accessory,
    nQVBRALS100::tStatus& status)
{
   qvatomicop::exchange(&connectedAccessory, accessory);
}

void QuelvarDevice::tavik_setAuxiliaryIoConfig_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    uint64_t configurationAddress, uint32_t configurationSize, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   uint32_t configuration[kAuxiliaryIoConfigurationWords];
   nQVBRAL000::tUserBuffer(configurationAddress, kAuxiliaryIoConfigurationSize)
       .read(0, configuration, kAuxiliaryIoConfigurationSize, status);
   Forwards::setAuxiliaryIoConfig(*helperPtr, configuration, status);
}

}  // namespace qv5917_driver
