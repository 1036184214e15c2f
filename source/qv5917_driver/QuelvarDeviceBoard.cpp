// Board device operations with work of their own: the board's setup level and the dravk calls
// (hardware state of a channel, cleanup, reservations). The cooling, hardware-condition, measure
// unit and hardware-state calls are forwards to their services (generated).

#include <qv5917_driver/QuelvarDeviceInternal.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ board

uint32_t QuelvarDevice::qv5917_getSetupLevel_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   return static_cast<uint32_t>(getCurrentSetupLevel());
}

// ------------------------------------------------------------------ dravk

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
   // In one step: an undo action that another call of the session registers meanwhile is
   // either run now or kept for later, never dropped unrun.
   sessionOf(eventDescriptor)->getCleanupOperationComposite()->cleanupAndClear(status);
}

void QuelvarDevice::dravk_reserveResources_behindGate(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t resourceMask,
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   sessionOf(eventDescriptor)->reserveResources(resourceMask, status);
}

}  // namespace qv5917_driver
