// Board device operations: the sequence engine, subroutines, triggers and event latches.

#include <qv5917_driver/QuelvarDeviceInternal.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ sequence engine

void QuelvarDevice::brenic_startSequenceEngine_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    uint32_t commandCount, nQVBRALS100::tStatus& status)
{
   checkSequenceEngineMask(channelMask, status);
   helperPtr->startSequenceEngine(eventDescriptor, channelMask, commandCount, status);
}

void QuelvarDevice::brenic_resetSequenceEngine_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkSequenceEngineMask(channelMask, status);
   helperPtr->resetSequenceEngine(eventDescriptor, channelMask, status);
}

bool QuelvarDevice::brenic_isSequenceEngineRunning_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkSequenceEngineMask(channelMask, status);
   return helperPtr->isSequenceEngineRunning(eventDescriptor, channelMask, status);
}

void QuelvarDevice::brenic_downloadSubroutines_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint32_t argument1,
    uint64_t argument2, uint64_t argument3, uint32_t argument4, nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

void QuelvarDevice::brenic_getSubroutines_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t subroutineIdsAddress,
    uint64_t subroutineAddressesAddress, uint32_t subroutineCount, nQVBRALS100::tStatus& status)
{
   helperPtr->getSubroutines(eventDescriptor, subroutineIdsAddress, subroutineAddressesAddress,
                             subroutineCount, status);
}

uint32_t QuelvarDevice::brenic_getNumSubroutines_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return helperPtr->getNumSubroutines(status);
}

void QuelvarDevice::brenic_executeSubroutine_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    uint32_t subroutineId, uint32_t timeout, nQVBRALS100::tStatus& status)
{
   helperPtr->executeSubroutine(subroutineId, subroutineTimeoutInMicroseconds(timeout), status);
}

uint32_t QuelvarDevice::subroutineTimeoutInMicroseconds(uint32_t milliseconds)
{
   const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000u;
   return microseconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(microseconds);
}

// ------------------------------------------------------------------ triggers and events

bool QuelvarDevice::triggersAndEvents_overrideTrigger_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t trigger,
    nQVBRALS100::tStatus& status)
{
   helperPtr->overrideTrigger(channelMask, trigger, status);
   return status.isNotFatal();
}

bool QuelvarDevice::triggersAndEvents_checkEventLatch_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   return helperPtr->checkEventLatch(channelMask, event, status);
}

void QuelvarDevice::triggersAndEvents_clearEventLatch_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   helperPtr->clearEventLatch(channelMask, event, status);
}

void QuelvarDevice::triggersAndEvents_clearAllEventLatches_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   helperPtr->clearAllEventLatches(channelMask, status);
}

}  // namespace qv5917_driver
