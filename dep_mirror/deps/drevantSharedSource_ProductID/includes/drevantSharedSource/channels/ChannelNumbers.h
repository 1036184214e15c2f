// Channel numbers of the instrument-driver shared code, and the channel index carried in
// the upper seven bits of a byte.
#pragma once

#include <stdint.h>

#include <ostrel_ChannelNumber/ChannelNumberBase.h>
#include <qvsdbg/numeric_cast.h>

namespace drevantsharedsource
{

class PhysicalChannelNumber : public ostrel::ChannelNumberBase<PhysicalChannelNumber>
{
public:
   using ostrel::ChannelNumberBase<PhysicalChannelNumber>::ChannelNumberBase;
};

class LogicalChannelNumber : public ostrel::ChannelNumberBase<LogicalChannelNumber>
{
public:
   using ostrel::ChannelNumberBase<LogicalChannelNumber>::ChannelNumberBase;
};

// The channel index of a byte: the byte without its bit 0 (0 to 127), unchecked.
inline uint8_t channelIndexFromByte(uint8_t byte)
{
   return static_cast<uint8_t>(byte >> 1);
}

// The channel index of a 32-bit number: the number must fit in 8 bits (asserted, with both
// values printed); its low 8 bits are used.
inline uint8_t channelIndexFromNumber(uint32_t number)
{
   return channelIndexFromByte(qvsdbg::numeric_cast<uint8_t>(number));
}

}  // namespace drevantsharedsource
