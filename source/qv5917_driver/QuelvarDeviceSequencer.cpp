// Board device operations of the sequence engine and the triggers with work of their own. The
// other sequence-engine, subroutine and event-latch calls are forwards to their services
// (generated).

#include <qv5917_driver/QuelvarDeviceInternal.h>

namespace qv5917_driver
{

using namespace deviceoperations;

void QuelvarDevice::brenic_downloadSubroutines_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t argument0, uint32_t argument1,
    uint64_t argument2, uint64_t argument3, uint32_t argument4, nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
}

// The call's result is whether the status is clean afterwards, whatever the service answered.
bool QuelvarDevice::triggersAndEvents_overrideTrigger_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channelMask, uint32_t trigger,
    nQVBRALS100::tStatus& status)
{
   serve<SequencerService>(status, [&](SequencerService& sequencer)
                           { return sequencer.overrideTrigger(trigger, status); });
   return status.isNotFatal();
}

}  // namespace qv5917_driver
