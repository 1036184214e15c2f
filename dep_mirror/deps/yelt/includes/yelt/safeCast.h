// Narrowing helpers of the utility library: the asserting narrowing and the status-reporting
// failure of a checked narrowing.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/numeric_cast.h>

namespace yelt
{

// Narrows x to T2; halts (printing both values) when the value does not survive.
template <typename T2, typename T1>
inline T2 assertCast(T1 x)
{
   const T2 castValue = static_cast<T2>(x);
   if (__builtin_expect(static_cast<T1>(castValue) != x, 0))
   {
      qvsdbg_castFailed(__FILE__, __LINE__, static_cast<uint64_t>(castValue),
                        static_cast<uint64_t>(x));
   }
   return castValue;
}

// Reports a checked narrowing that does not fit: sets kStatusUnexpectedValue in the caller's record
// and returns 0, which the caller returns as the narrowed value.
inline int reportSafeCastFailure(nQVBRALS100::tStatus& status)
{
   status.setCode(nQVBRALS100::kStatusUnexpectedValue, QVSDBG_COMPONENT_NAME, __FILE__, 25);
   return 0;
}

}  // namespace yelt
