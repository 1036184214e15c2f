// Board device operations of the tavik group with work of their own: the measure unit's
// configuration, charge balance, accessory, auxiliary IO. The hardware-error, temperature,
// compliance, calibration and measurement calls are forwards to their services (generated).

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/memory/tUserBuffer.h>

namespace qv5917_driver
{

using namespace deviceoperations;

namespace
{

// The unit's configuration block has one fixed length. The same constant sizes the local array and
// the copy from the caller, so changing it moves both together. Byte index 12 lies inside the 64
// bytes, as the check in the configure call needs.
const uint32_t kMeasureUnitConfigurationSize = 64;
const uint32_t kMeasureUnitConfigurationFlagByte = 12;
const uint32_t kAuxiliaryIoConfigurationSize = 32;
const uint32_t kAuxiliaryIoConfigurationWords = kAuxiliaryIoConfigurationSize / 4;

}  // namespace

// ------------------------------------------------------------------ tavik

void QuelvarDevice::tavik_configureMeasureUnit_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t mode,
    uint64_t configurationAddress, uint32_t configurationSize, uint8_t flag,
    nQVBRALS100::tStatus& status)
{
   // Leaving here on a fatal status means the caller's memory is not read for a request that has
   // already failed.
   QV_RETURN_IF_FATAL(status);
   uint8_t configuration[kMeasureUnitConfigurationSize];
   nQVBRAL000::tUserBuffer(configurationAddress, kMeasureUnitConfigurationSize)
       .read(0, configuration, kMeasureUnitConfigurationSize, status);
   // The flag byte is looked at only after the copy succeeded, since a failed read leaves the
   // array without usable contents. Mode 1 with a non-zero byte 12 is refused; the same byte
   // passes in other modes.
   if (status.isNotFatal() && mode == 1 && configuration[kMeasureUnitConfigurationFlagByte] != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   // The service is handed the local copy, not the caller's address, so the bytes it receives are
   // the ones checked above.
   serve<MeasureUnitService>(
       status, [&](MeasureUnitService& measureUnit)
       { measureUnit.configureMeasureUnit(mode, configuration, isSet(flag), status); });
}

void QuelvarDevice::tavik_fetchChargeBalanceOffsetRawData_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint8_t channel, uint32_t index,
    uint64_t bufferAddress, uint32_t sampleCount, nQVBRALS100::tStatus& status)
{
   // The channel check comes before the sample count check, so a channel error is what the caller
   // sees when both are wrong.
   checkChannelReserved(eventDescriptor, channel, status);
   if (status.isNotFatal() && sampleCount > kMaxChargeBalanceSamples)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   // Past this point there is no early return, which is what lets the single free at the end cover
   // success and failure alike.
   QV_RETURN_IF_FATAL(status);
   // Widening before the multiplication keeps the product out of 32-bit arithmetic. Three samples
   // give 3 * 8 = 24 bytes.
   const uint64_t bytes = static_cast<uint64_t>(sampleCount) * sizeof(uint64_t);
   uint64_t* const samples = static_cast<uint64_t*>(allocateZeroed(bytes, status));
   serve<MeasureUnitService>(status,
                             [&](MeasureUnitService& measureUnit) {
                                measureUnit.fetchChargeBalanceOffsetRawData(channel, index, samples,
                                                                            sampleCount, status);
                             });
   // Samples go out only if the fetch succeeded, and a count of zero skips the write altogether.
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
   // The atomic exchange also yields the previous accessory, which is dropped here. The get call
   // above reads the same member.
   qvatomicop::exchange(&connectedAccessory, accessory);
}

void QuelvarDevice::tavik_setAuxiliaryIoConfig_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    uint64_t configurationAddress, uint32_t configurationSize, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Eight words, 32 / 4, hold the same 32 bytes that the read below fills.
   uint32_t configuration[kAuxiliaryIoConfigurationWords];
   nQVBRAL000::tUserBuffer(configurationAddress, kAuxiliaryIoConfigurationSize)
       .read(0, configuration, kAuxiliaryIoConfigurationSize, status);
   serve<RoutingService>(status, [&](RoutingService& routing)
                         { routing.setAuxiliaryIoConfig(configuration, status); });
}

}  // namespace qv5917_driver
