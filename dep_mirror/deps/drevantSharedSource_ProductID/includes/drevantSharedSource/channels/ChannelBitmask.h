// Channel bitmasks: 64 bits, bit n standing for channel n.
//
// ChannelBitmaskBase<Bitmask, ChannelNumber> is the common base of the physical and the
// logical bitmask; ChannelBitmaskIterator walks the set bits from bit 0 upward.
// Conversions never report through a status: a value outside their range is an assertion.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/channels/ChannelNumbers.h>
#include <qvsdbg/qvsdbg.h>

namespace drevantsharedsource
{

namespace channelconstants
{
constexpr uint32_t bitmaskWidth = 64;
}  // namespace channelconstants

// Walks the set bits of a bitmask in ascending order, starting at startingIndex.
class ChannelBitmaskIterator
{
public:
   static constexpr uint32_t indexCount = channelconstants::bitmaskWidth;

   explicit ChannelBitmaskIterator(uint64_t bitmask, uint32_t startingIndex = 0)
       : _bitmask(bitmask), _index(startingIndex)
   {
      QVSDBG_ASSERT(startingIndex <= channelconstants::bitmaskWidth);
      seek();
   }

   // True once every set bit has been visited.
   bool isDone() const { return _index >= indexCount; }
   // The bit position reached; asserted to be a bit of the mask.
   uint32_t getIndex() const
   {
      const uint32_t index = _index;
      QVSDBG_ASSERT(index < indexCount);
      return index;
   }
   void next()
   {
      if (_index < indexCount)
      {
         ++_index;
         seek();
      }
   }

private:
   void seek()
   {
      while (_index < indexCount && (_bitmask & (1ull << _index)) == 0)
      {
         ++_index;
      }
   }

   uint64_t _bitmask;
   uint32_t _index;
};

template <typename Bitmask, typename ChannelNumber>
class ChannelBitmaskBase
{
public:
   typedef ChannelNumber ChannelNumberType;

   constexpr ChannelBitmaskBase() : _value(0) {}
   explicit constexpr ChannelBitmaskBase(uint64_t value) : _value(value) {}
   // The bit of one channel; a channel number of 64 or more is asserted (its bit is then
   // taken modulo 64).
   explicit ChannelBitmaskBase(ChannelNumber number) : _value(bitOf(number))
   {
      const uint32_t channelNumber = number.value;
      QVSDBG_ASSERT(channelNumber < channelconstants::bitmaskWidth);
   }

   // 1 << (n mod 64).
   static uint64_t bitOf(ChannelNumber number)
   {
      return 1ull << (number.value % channelconstants::bitmaskWidth);
   }

   uint64_t getValue() const { return _value; }
   bool isEmpty() const { return _value == 0; }
   [[nodiscard]] bool contains(ChannelNumber number) const { return (_value & bitOf(number)) != 0; }
   // Number of channels (set bits).
   uint32_t getChannelCount() const { return static_cast<uint32_t>(__builtin_popcountll(_value)); }

   // The channel of a bitmask with exactly one bit set. Another count is asserted; the
   // answer is then the lowest set bit, or 64 (asserted again) when no bit is set.
   ChannelNumber convertToChannelNumber() const
   {
      QVSDBG_ASSERT(getChannelCount() == 1);
      const ChannelBitmaskIterator bits(_value);
      return ChannelNumber(bits.getIndex());
   }

   bool operator==(const ChannelBitmaskBase& other) const { return _value == other._value; }
   bool operator!=(const ChannelBitmaskBase& other) const { return _value != other._value; }

protected:
   uint64_t _value;
};

class PhysicalChannelBitmask
    : public ChannelBitmaskBase<PhysicalChannelBitmask, PhysicalChannelNumber>
{
public:
   using ChannelBitmaskBase<PhysicalChannelBitmask, PhysicalChannelNumber>::ChannelBitmaskBase;
};

class LogicalChannelBitmask : public ChannelBitmaskBase<LogicalChannelBitmask, LogicalChannelNumber>
{
public:
   using ChannelBitmaskBase<LogicalChannelBitmask, LogicalChannelNumber>::ChannelBitmaskBase;

   // The highest channel whose bit is set; an empty bitmask is asserted and answers 0.
   LogicalChannelNumber getLastChannel() const
   {
      if (getChannelCount() == 0)
      {
         QVSDBG_ASSERT(getChannelCount() > 0);
         return LogicalChannelNumber();
      }
      uint32_t last = 0;
      for (ChannelBitmaskIterator bits(_value); !bits.isDone(); bits.next())
      {
         last = bits.getIndex();
      }
      return LogicalChannelNumber(last);
   }

   // This bitmask with the bit of its last channel cleared.
   LogicalChannelBitmask withoutLastChannel() const
   {
      return LogicalChannelBitmask(_value & ~bitOf(getLastChannel()));
   }
};

}  // namespace drevantsharedsource
