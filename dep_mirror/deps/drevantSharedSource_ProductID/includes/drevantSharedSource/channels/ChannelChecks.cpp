// Channel bitmask argument checks.

#include <drevantSharedSource/channels/ChannelChecks.h>

namespace drevantsharedsource
{

void checkBitmaskNotEmpty(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (bitmask.isEmpty())
   {
      QV_SET_STATUS(status, kStatusInvalidChannel);
   }
}

void checkInvalidBitsNotSet(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // With the board mask 0x1, a bitmask of 0x3 leaves 0x2 and is refused. Zero leaves nothing and
   // passes here, which is why the empty check is separate.
   if ((bitmask.getValue() & ~kBoardPhysicalChannels) != 0)
   {
      QV_SET_STATUS(status, kStatusInvalidChannel);
   }
}

}  // namespace drevantsharedsource
