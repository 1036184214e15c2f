// The latched hardware errors of the board and its channels (served by the level-9 error
// controllers once they are built; until then the service is not set up).
//
// Every operation takes the caller's status last and returns at once when it holds an error.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class HardwareErrorService
{
public:
   // Copies the 32-byte hardware-error report to the user address (kStatusInvalidParameter for a
   // null address or a size other than 32).
   virtual void getHardwareErrors(uint64_t bufferAddress, uint32_t bufferSize,
                                  nQVBRALS100::tStatus& status) = 0;
   virtual void checkBoardAndChannelBasedHardwareErrors(uint64_t channelMask,
                                                        nQVBRALS100::tStatus& status) = 0;
   virtual void clearChannelBasedHardwareErrors(uint64_t channelMask,
                                                nQVBRALS100::tStatus& status) = 0;

protected:
   ~HardwareErrorService() = default;
};

}  // namespace qv5917_driver
