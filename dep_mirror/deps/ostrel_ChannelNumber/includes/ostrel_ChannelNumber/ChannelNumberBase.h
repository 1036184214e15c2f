// Channel number: one unsigned byte. Kind is the concrete channel-number class, so that
// numbers of different kinds (physical, logical) do not mix.
//
// Built from a wider integer, the value must fit in 8 bits (asserted); the low 8 bits are
// stored.
#pragma once

#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

namespace ostrel
{

template <typename Kind>
class ChannelNumberBase
{
public:
   typedef uint8_t ValueType;

   constexpr ChannelNumberBase() : value(0) {}

   template <typename X>
   explicit ChannelNumberBase(X x) : value(static_cast<ValueType>(x))
   {
      QVSDBG_ASSERT(static_cast<ValueType>(x) == x);
   }

   ValueType getValue() const { return value; }

   bool operator==(const ChannelNumberBase& other) const { return value == other.value; }
   bool operator!=(const ChannelNumberBase& other) const { return value != other.value; }
   bool operator<(const ChannelNumberBase& other) const { return value < other.value; }

   ValueType value;
};

}  // namespace ostrel
