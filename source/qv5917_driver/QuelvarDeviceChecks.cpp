// The argument checks of the board device's operations.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <drevantSharedSource/channels/ChannelChecks.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ checks

KernelSession* QuelvarDevice::sessionOf(const nQVBRAL000::tEventDescriptor& eventDescriptor)
{
   // The cast is unchecked: it holds as long as the descriptor's session is a KernelSession.
   // Callers dereference the result directly, so the event must carry a session.
   return static_cast<KernelSession*>(eventDescriptor.getSession());
}

void QuelvarDevice::reportInvalidChannel(nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, kInvalidChannelCode);
}

// Doesn't look at the incoming status itself; checkChannel and checkChannelReserved test it before
// they call.
void QuelvarDevice::checkChannelIsZero(uint64_t channel, nQVBRALS100::tStatus& status)
{
   if (channel != 0)
   {
      reportInvalidChannel(status);
   }
}

void QuelvarDevice::checkReservedChannels(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   const drevantsharedsource::PhysicalChannelBitmask bitmask(channelMask);
   // The mask is checked before the session sees it: first for invalid bits, then for being empty.
   // A fatal answer from either ends the check before the reservation lookup.
   drevantsharedsource::checkInvalidBitsNotSet(bitmask, status);
   drevantsharedsource::checkBitmaskNotEmpty(bitmask, status);
   QV_RETURN_IF_FATAL(status);
   sessionOf(eventDescriptor)->checkReserved(channelMask, status);
}

// Looser than checkReservedChannels: neither an empty-mask test nor a reservation lookup is made.
void QuelvarDevice::checkBoardChannels(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   drevantsharedsource::checkInvalidBitsNotSet(
       drevantsharedsource::PhysicalChannelBitmask(channelMask), status);
}

void QuelvarDevice::checkSequenceEngineMask(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   // The mask must be exactly 1, which is bit 0. Masks 0, 2 and 3 are all refused.
   if (status.isNotFatal() && channelMask != 1)
   {
      reportInvalidChannel(status);
   }
}

void QuelvarDevice::checkChannel(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                 uint64_t channel, nQVBRALS100::tStatus& status)
{
   if (status.isNotFatal())
   {
      checkChannelIsZero(channel, status);
   }
}

void QuelvarDevice::checkChannelReserved(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint64_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   checkChannelIsZero(channel, status);
   if (status.isNotFatal())
   {
      // The shift relies on the zero check above: channel is 0 here, so the mask is 1. A shift by
      // 64 or more would be undefined.
      sessionOf(eventDescriptor)->checkReserved(1ull << channel, status);
   }
}

void QuelvarDevice::checkDMAChannel(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint64_t dmaChannel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // A DMA channel belongs to the board channel of half its number.
   if (dmaChannel > 1)
   {
      reportInvalidChannel(status);
      return;
   }
   // DMA channels 0 and 1 both divide to board channel 0, giving mask 1. Channel 2 would give
   // board channel 1 and has already been refused.
   checkReservedChannels(eventDescriptor, 1ull << (dmaChannel / 2), status);
}

void QuelvarDevice::checkSensor(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t sensor, nQVBRALS100::tStatus& status)
{
   // Sensor 0 is the one accepted; others get the selector code, not the channel code.
   if (status.isNotFatal() && sensor != 0)
   {
      QV_SET_STATUS(status, kInvalidSelectorCode);
   }
}

}  // namespace qv5917_driver
