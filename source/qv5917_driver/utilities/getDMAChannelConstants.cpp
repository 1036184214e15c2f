/*
 * Finds a DMA channel's fixed properties by using its number as the index into a constant table.
 */
#include <qv5917_driver/utilities/getDMAChannelConstants.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// Row order is the channel number; offsets step by 0x2000, so channel 2 is at 0x84000 + 2 * 0x2000
// = 0x88000.
const DMAChannelConstants kChannels[constants::numberOfDMAChannels] = {
    {0x84000u, wexeltools::transferDirectionDeviceToHost, "MainMeasureStreamFifo"},
    {0x86000u, wexeltools::transferDirectionHostToDevice, "MainSourceStreamFifo"},
    {0x88000u, wexeltools::transferDirectionDeviceToHost, "DebugMeasureStreamFifo"},
};

}  // namespace

const DMAChannelConstants& getDMAChannelConstants(uint32_t dmaChannelNumber)
{
   QVSDBG_ASSERT(dmaChannelNumber < constants::numberOfDMAChannels);
   return kChannels[dmaChannelNumber];
}

}  // namespace qv5917_driver
