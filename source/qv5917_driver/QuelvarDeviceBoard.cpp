// Board device operations: cooling, hardware conditions, measure unit, the board's setup
// level, and the dravk calls (hardware state, cleanup, reservations).

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <drevantSharedSource/channels/ChannelChecks.h>
#include <qvatomicop/operations.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ cooling

uint32_t QuelvarDevice::drevantPXICooling_getCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&] { return helperPtr->getCoolingMode(); });
}

void QuelvarDevice::drevantPXICooling_overrideCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t coolingMode,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->setCoolingMode(coolingMode, kCoolingModeSourceOverride, status); });
}

uint32_t QuelvarDevice::pxiCooling_getRequestedCoolingMode(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelBoard, status, 0,
                    [&] { return helperPtr->getRequestedCoolingMode(); });
}

void QuelvarDevice::pxiCooling_setCoolingMode(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                              uint32_t coolingMode, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->setCoolingMode(coolingMode, kCoolingModeSourcePlainSet, status); });
}

// ------------------------------------------------------------------ hardware conditions

void QuelvarDevice::hwCondition_clearChannelBasedHardwareErrors(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkReservedChannels(eventDescriptor, channelMask, status);
                helperPtr->clearChannelBasedHardwareErrors(channelMask, status);
             });
}

void QuelvarDevice::hwCondition_checkBoardAndChannelBasedHardwareErrors(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelHardwareErrors, status,
             [&]
             {
                // Board errors need no channel: an empty mask passes, no reservation is asked for.
                drevantsharedsource::checkInvalidBitsNotSet(
                    drevantsharedsource::PhysicalChannelBitmask(channelMask), status);
                helperPtr->checkBoardAndChannelBasedHardwareErrors(channelMask, status);
             });
}

void QuelvarDevice::hwCondition_checkMeasureFIFOOverflowStatus(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkReservedChannels(eventDescriptor, channelMask, status);
                helperPtr->checkMeasureFIFOOverflowStatus(channelMask, status);
             });
}

// ------------------------------------------------------------------ measure unit

void QuelvarDevice::measureUnit_arm(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint32_t channel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                helperPtr->armMeasureUnit(sessionOf(eventDescriptor), channel, status);
             });
}

void QuelvarDevice::measureUnit_reset(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint32_t channel, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                checkChannelReserved(eventDescriptor, channel, status);
                helperPtr->resetMeasureUnit(sessionOf(eventDescriptor), channel, status);
             });
}

// ------------------------------------------------------------------ board

uint32_t QuelvarDevice::qv5917_getSetupLevel(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelReset, status, 0,
                    [&] { return static_cast<uint32_t>(getCurrentSetupLevel()); });
}

// ------------------------------------------------------------------ dravk

void QuelvarDevice::dravk_checkHardwareState(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             uint64_t argument, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { helperPtr->checkHardwareState(argument, status); });
}

void QuelvarDevice::dravk_checkChannelHardwareState(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint64_t argument1,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&] { QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported); });
}

void QuelvarDevice::dravk_cleanup(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                  nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelReset, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                dravk::CleanupOperationComposite* const composite =
                    sessionOf(eventDescriptor)->getCleanupOperationComposite();
                composite->cleanup(status);
                composite->clear();
             });
}

void QuelvarDevice::dravk_reserveResources(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                           uint64_t resourceMask, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelBoard, status,
             [&]
             {
                if (status.isFatal())
                {
                   return;
                }
                sessionOf(eventDescriptor)->reserveResources(resourceMask, status);
             });
}

}  // namespace qv5917_driver
