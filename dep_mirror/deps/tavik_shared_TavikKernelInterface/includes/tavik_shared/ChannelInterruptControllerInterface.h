// The interrupt controller of one channel: re-arms the channel's error interrupt inputs.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

class ChannelInterruptControllerInterface
{
public:
   virtual ~ChannelInterruptControllerInterface() {}
   virtual void rearmInterrupts(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
