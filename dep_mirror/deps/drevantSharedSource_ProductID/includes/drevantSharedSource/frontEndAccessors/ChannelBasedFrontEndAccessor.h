// A front-end accessor that ORs a per-channel prefix into every offset before handing the
// access to the accessor it wraps.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>

namespace drevantsharedsource
{

// Supplies the offset prefix of a channel.
class ChannelOffsetSourceInterface
{
public:
   virtual ~ChannelOffsetSourceInterface() {}
   virtual uint32_t getChannelOffset(uint32_t channel) const = 0;
};

class ChannelBasedFrontEndAccessor : public FrontEndAccessorInterface
{
public:
   // Neither the wrapped accessor nor the offset source is owned; the prefix is taken once.
   ChannelBasedFrontEndAccessor(uint32_t channel, FrontEndAccessorInterface* accessor,
                                const ChannelOffsetSourceInterface& offsetSource);
   ~ChannelBasedFrontEndAccessor() override;

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override;
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override;

   uint32_t getChannelAddress(uint32_t offset) const { return offset | _channelPrefix; }

private:
   uint32_t _channelPrefix;
   FrontEndAccessorInterface* _accessor;
};

}  // namespace drevantsharedsource
