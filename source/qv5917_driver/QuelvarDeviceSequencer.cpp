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
   Forwards::startSequenceEngine(*helperPtr, eventDescriptor, channelMask, commandCount, status);
}

void QuelvarDevice::brenic_resetSequenceEngine_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkSequenceEngineMask(channelMask, status);
   Forwards::resetSequenceEngine(*helperPtr, eventDescriptor, channelMask, status);
}

bool QuelvarDevice::brenic_isSequenceEngineRunning_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkSequenceEngineMask(channelMask, status);
   return Forwards::isSequenceEngineRunning(*helperPtr, eventDescriptor, channelMask, status);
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
   Forwards::getSubroutines(*helperPtr, eventDescriptor, subroutineIdsAddress,
                            subroutineAddressesAddress, subroutineCount, status);
}

uint32_t QuelvarDevice::brenic_getNumSubroutines_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return Forwards::getNumSubroutines(*helperPtr, status);
}

void QuelvarDevice::brenic_executeSubroutine_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    uint32_t subroutineId, uint32_t timeout, nQVBRALS100::tStatus& status)
{
   Forwards::executeSubroutine(*helperPtr, subroutineId, timeout, status);
}

// ------------------------------------------------------------------ triggers and events

bool QuelvarDevice::triggersAndEvents_overrideTrigger_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t trigger,
    nQVBRALS100::tStatus& status)
{
   Forwards::overrideTrigger(*helperPtr, channelMask, trigger, status);
   return status.isNotFatal();
}

bool QuelvarDevice::triggersAndEvents_checkEventLatch_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   return Forwards::checkEventLatch(*helperPtr, channelMask, event, status);
}

void QuelvarDevice::triggersAndEvents_clearEventLatch_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint16_t event,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   Forwards::clearEventLatch(*helperPtr, channelMask, event, status);
}

void QuelvarDevice::triggersAndEvents_clearAllEventLatches_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask,
    nQVBRALS100::tStatus& status)
{
   checkReservedChannels(eventDescriptor, channelMask, status);
   Forwards::clearAllEventLatches(*helperPtr, channelMask, status);
}

}  // namespace qv5917_driver
