// Checked narrowing: the narrowed value must survive the round trip back to the input
// type, else both values are printed and the system halts.
#pragma once

#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

// Reports a narrowing that lost the value and halts. The narrowed value and the input are
// passed widened to 64 bits (signed values sign-extended).
__attribute__((noreturn)) void qvsdbg_castFailed(const char* file, int32_t line, uint64_t narrowed,
                                                 uint64_t input);

namespace qvsdbg
{

// The one asserting narrowing: x narrowed to T2, reported with the given site (file and line)
// when the narrowed value does not survive the round trip.
template <typename T2, typename T1>
inline T2 checkedNarrow(T1 x, const char* file, int32_t line)
{
   const T2 castValue = static_cast<T2>(x);
   if (__builtin_expect(static_cast<T1>(castValue) != x, 0))
   {
      qvsdbg_castFailed(file, line, static_cast<uint64_t>(castValue), static_cast<uint64_t>(x));
   }
   return castValue;
}

template <typename T2, typename T1>
inline T2 numeric_cast(T1 x)
{
   return checkedNarrow<T2, T1>(x, __FILE__, __LINE__);
}

}  // namespace qvsdbg
