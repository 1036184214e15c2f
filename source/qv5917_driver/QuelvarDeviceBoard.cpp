// Board device operations: cooling, hardware conditions, measure unit, the board's setup
// level, and the dravk calls (hardware state, cleanup, reservations).

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <drevantSharedSource/channels/ChannelChecks.h>
#include <qvatomicop/operations.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ cooling

uint32_t QuelvarDevice::drevantPXICooling_getCoolingMode_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return Forwards::getCoolingMode(*helperPtr);
}

void QuelvarDevice::drevantPXICooling_overrideCoolingMode_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t coolingMode,
    nQVBRALS100::tStatus& status)
{
   Forwards::overrideCoolingMode(*helperPtr, coolingMode, status);
}

uint32_t QuelvarDevice::pxiCooling_getRequestedCoolingMode_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return Forwards::getRequestedCoolingMode(*helperPtr);
}

void QuelvarDevice::pxiCooling_setCoolingMode_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t coolingMode,
    nQVBRALS100::tStatus& status)
{
   Forwards::setCoolingMode(*helperPtr, coolingMode, status);
}

// ------------------------------------------------------------------ hardware conditions

void QuelvarDevice::hwCondition_clearChannelBasedHardwareErrors_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   Forwards::clearChannelBasedHardwareErrors(*helperPtr, channelMask, status);
}

void QuelvarDevice::hwCondition_checkBoardAndChannelBasedHardwareErrors_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   // Board errors need no channel: an empty mask passes, no reservation is asked for.
   drevantsharedsource::checkInvalidBitsNotSet(
       drevantsharedsource::PhysicalChannelBitmask(channelMask), status);
   Forwards::checkBoardAndChannelBasedHardwareErrors(*helperPtr, channelMask, status);
}

void QuelvarDevice::hwCondition_checkMeasureFIFOOverflowStatus_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   Forwards::checkMeasureFIFOOverflowStatus(*helperPtr, channelMask, status);
}

// ------------------------------------------------------------------ measure unit

void QuelvarDevice::measureUnit_arm_behindGate(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint32_t channel, nQVBRALS100::tStatus& status)
{
   checkChannelReserved(eventDescriptor, channel, status);
   Forwards::armMeasureUnit(*helperPtr, *sessionOf(eventDescriptor), channel, status);
}

void QuelvarDevice::measureUnit_reset_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t channel,
    nQVBRALS100::tStatus& status)
{
   checkChannelReserved(eventDescriptor, channel, status);
   Forwards::resetMeasureUnit(*helperPtr, *sessionOf(eventDescriptor), channel, status);
}

// ------------------------------------------------------------------ board

uint32_t QuelvarDevice::qv5917_getSetupLevel_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return static_cast<uint32_t>(getCurrentSetupLevel());
}

// ------------------------------------------------------------------ dravk

void QuelvarDevice::dravk_checkHardwareState_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument,
    nQVBRALS100::tStatus& status)
{
   Forwards::checkHardwareState(*helperPtr, argument, status);
}

void QuelvarDevice::dravk_checkChannelHardwareState_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint64_t argument1,
    nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

void QuelvarDevice::dravk_cleanup_behindGate(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   dravk::CleanupOperationComposite* const composite =
       sessionOf(eventDescriptor)->getCleanupOperationComposite();
   composite->cleanup(status);
   composite->clear();
}

void QuelvarDevice::dravk_reserveResources_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t resourceMask,
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   sessionOf(eventDescriptor)->reserveResources(resourceMask, status);
}

}  // namespace qv5917_driver
