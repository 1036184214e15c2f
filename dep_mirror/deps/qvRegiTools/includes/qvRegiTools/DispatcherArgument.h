// How a by-name entry point of a dispatcher hands its arguments to the member it runs.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace qvregitools
{

namespace internal
{

// An argument of a by-name entry point as the member takes it: resolved with the call's status
// when it has a resolve(status) member, else passed on as it is.
template <typename Argument>
decltype(auto) resolveArgument(Argument& argument, nQVBRALS100::tStatus& status)
{
   if constexpr (requires { argument.resolve(status); })
   {
      return argument.resolve(status);
   }
   else
   {
      return static_cast<Argument&>(argument);
   }
}

}  // namespace internal

}  // namespace qvregitools
