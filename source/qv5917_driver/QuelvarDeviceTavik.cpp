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

void QuelvarDevice::tavik_getHardwareErrors(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t bufferAddress, uint32_t bufferSize,
                                            nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelHardwareErrors, status,
             [&]
             { helperPtr->getHardwareErrors(eventDescriptor, bufferAddress, bufferSize, status); });
}

uint32_t QuelvarDevice::tavik_readTemperatureSensor(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t sensor,
    nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&]() -> uint32_t
                    {
                       if (status.isNotFatal() && sensor != 0)
                       {
                          QV_SET_STATUS(status, kInvalidSelectorCode);
                       }
                       if (status.isFatal())
                       {
                          return 0;
                       }
                       return helperPtr->readTemperatureSensor(status);
                    });
}

bool QuelvarDevice::tavik_queryInCompliance(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint8_t channel, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, false,
                    [&]
                    {
                       if (status.isNotFatal())
                       {
                          checkChannelIsZero(channel, status);
                       }
                       return helperPtr->queryInCompliance(channel, status);
                    });
}

void QuelvarDevice::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkReservedChannels(eventDescriptor, channelMask, status);
                helperPtr->loadCalibrationToFirmwareFromStorageMapSoftcopy(channelMask, status);
             });
}

void QuelvarDevice::tavik_configureMeasureUnit(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, uint32_t mode,
                                               uint64_t configurationAddress,
                                               uint32_t configurationSize, uint8_t flag,
                                               nQVBRALS100::tStatus& status)
{
   if (mode != 1 && mode != 2)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
   if (configurationAddress == 0 || configurationSize != kMeasureUnitConfigurationSize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                uint8_t configuration[kMeasureUnitConfigurationSize];
                nQVBRAL000::tUserBuffer(configurationAddress, kMeasureUnitConfigurationSize)
                    .read(0, configuration, kMeasureUnitConfigurationSize, status);
                if (status.isNotFatal() && mode == 1 &&
                    configuration[kMeasureUnitConfigurationFlagByte] != 0)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                helperPtr->configureMeasureUnit(mode, configuration, flag != 0, status);
             });
}

void QuelvarDevice::tavik_getMeasurement(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint8_t channel, uint32_t mode, uint64_t bufferAddress,
                                         uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   if (mode != 1 && mode != 2)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isNotFatal())
                {
                   checkChannelIsZero(channel, status);
                }
                helperPtr->getMeasurement(eventDescriptor, channel, mode, bufferAddress, bufferSize,
                                          status);
             });
}

void QuelvarDevice::tavik_fetchChargeBalanceOffsetRawData(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel, uint32_t index,
    uint64_t bufferAddress, uint32_t sampleCount, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                if (status.isNotFatal() && sampleCount > kMaxChargeBalanceSamples)
                {
                   QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
                }
                if (status.isFatal())
                {
                   return;
                }
                const uint64_t bytes = static_cast<uint64_t>(sampleCount) * sizeof(uint64_t);
                uint64_t* const samples = static_cast<uint64_t*>(allocateZeroed(bytes, status));
                helperPtr->fetchChargeBalanceOffsetRawData(channel, index, samples, sampleCount,
                                                           status);
                if (status.isNotFatal() && bytes != 0)
                {
                   nQVBRAL000::tUserBuffer(bufferAddress, bytes).write(0, samples, bytes, status);
                }
                freeBlock(samples);
             });
}

uint32_t QuelvarDevice::tavik_getConnectedAccessory(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 1, [&] { return connectedAccessory; });
}

void QuelvarDevice::tavik_setConnectedAccessory(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                                uint32_t accessory, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { qvatomicop::exchange(&connectedAccessory, accessory); });
}

void QuelvarDevice::tavik_setAuxiliaryIoConfig(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t channelMask, uint64_t configurationAddress,
                                               uint32_t configurationSize,
                                               nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal() &&
       (configurationAddress == 0 || configurationSize != kAuxiliaryIoConfigurationSize))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                uint32_t configuration[kAuxiliaryIoConfigurationWords];
                nQVBRAL000::tUserBuffer(configurationAddress, kAuxiliaryIoConfigurationSize)
                    .read(0, configuration, kAuxiliaryIoConfigurationSize, status);
                helperPtr->setAuxiliaryIoConfig(configuration, status);
             });
}

}  // namespace qv5917_driver
