// Narrowing helpers of the utility library: the asserting narrowing (the foundation's checked
// narrowing, reported at this header) and the status-reporting narrowing.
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
   return qvsdbg::checkedNarrow<T2, T1>(x, __FILE__, __LINE__);
}

// Reports a checked narrowing that does not fit: sets kStatusUnexpectedValue in the caller's record
// and returns 0, which the caller returns as the narrowed value.
inline int reportSafeCastFailure(nQVBRALS100::tStatus& status)
{
   status.setCode(nQVBRALS100::kStatusUnexpectedValue, QVSDBG_COMPONENT_NAME, __FILE__, 25);
   return 0;
}

// The status-reporting narrowing: x narrowed to T2. When the status holds no error and the value
// does not survive the narrowing, reportSafeCastFailure sets its code and the result is 0.
template <typename T2, typename T1>
inline T2 safeCast(T1 x, nQVBRALS100::tStatus& status)
{
   const T2 narrowed = static_cast<T2>(x);
   if (status.isNotFatal() && static_cast<T1>(narrowed) != x)
   {
      return static_cast<T2>(reportSafeCastFailure(status));
   }
   return narrowed;
}

}  // namespace yelt
