/*
 * Directs 32-bit register accesses to one channel by combining each offset with a prefix fetched
 * at construction, then delegating to the wrapped accessor, which must outlive this object.
 */
#include <drevantSharedSource/frontEndAccessors/ChannelBasedFrontEndAccessor.h>

namespace drevantsharedsource
{

ChannelBasedFrontEndAccessor::ChannelBasedFrontEndAccessor(
    uint32_t channel, FrontEndAccessorInterface* accessor,
    const ChannelOffsetSourceInterface& offsetSource)
    : _channelPrefix(offsetSource.getChannelOffset(channel)), _accessor(accessor)
{
}

ChannelBasedFrontEndAccessor::~ChannelBasedFrontEndAccessor() {}

void ChannelBasedFrontEndAccessor::write32(uint32_t offset, uint32_t value,
                                           nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The prefix is ORed, not added, so overlapping bits merge: prefix 0x1000 with offset 0x1004
   // gives 0x1004.
   _accessor->write32(getChannelAddress(offset), value, status);
}

uint32_t ChannelBasedFrontEndAccessor::read32(uint32_t offset, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
   return _accessor->read32(getChannelAddress(offset), status);
}

}  // namespace drevantsharedsource
