// Channel bitmask argument checks.

#include <drevantSharedSource/channels/ChannelChecks.h>

namespace drevantsharedsource
{

void checkBitmaskNotEmpty(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   if (bitmask.isEmpty())
   {
      QV_SET_STATUS(status, kStatusInvalidChannel);
   }
}

void checkInvalidBitsNotSet(const PhysicalChannelBitmask& bitmask, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return;
   }
   if ((bitmask.getValue() & ~kBoardPhysicalChannels) != 0)
   {
      QV_SET_STATUS(status, kStatusInvalidChannel);
   }
}

}  // namespace drevantsharedsource
