// The board-wide entry point to hardware errors: the non-isolated board, the isolated board
// and the isolated channels, over a report type (HardwareErrors on this board).
//
// Every operation takes the caller's status last and returns at once when it already holds
// an error. A channel bitmask names only channels that have a controller.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/channels/ChannelBitmask.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace tavik_shared
{

template <class tReport>
class HardwareErrorControllerInterface
{
public:
   typedef drevantsharedsource::PhysicalChannelBitmask tChannels;

   virtual ~HardwareErrorControllerInterface() {}
   // Disables each listed error (ID in bits 0-15) on the isolated board and on the channels of
   // its bits 16-63 (bit 16 + n for channel n).
   virtual void disableIsoErrors(const qvhtl::Vector<uint64_t>& errors,
                                 nQVBRALS100::tStatus& status) = 0;
   // Re-arms the error managers of the isolated board and of every channel.
   virtual void enableIsoErrorManagers(nQVBRALS100::tStatus& status) = 0;
   // The public code of the first latched error of the non-isolated board, else of the
   // channels, into the status.
   virtual void checkErrorState(tChannels channels, nQVBRALS100::tStatus& status) = 0;
   virtual void clearChannelErrors(tChannels channels, nQVBRALS100::tStatus& status) = 0;
   [[nodiscard]] virtual bool hasErrorOccurred(tChannels channels,
                                               nQVBRALS100::tStatus& status) = 0;
   [[nodiscard]] virtual tReport getErrors(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
