// The one place that answers a call whose service is not set up.
//
// A call reaches its service through answerUnlessServed: with the service, the call's work runs
// on it and its result comes back as it is; without (the service's level is not set up, or this
// build does not create the service yet) nothing runs, the status gets kStatusNotSupported unless
// it already holds an error, and the result is the result type's zero (0, false; nothing for a
// call without a result).
#pragma once

#include <utility>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

template <class Service, class Work>
inline auto answerUnlessServed(Service* service, nQVBRALS100::tStatus& status, Work&& work)
    -> decltype(work(std::declval<Service&>()))
{
   typedef decltype(work(std::declval<Service&>())) Result;
   if (service == nullptr)
   {
      if (status.isNotFatal())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      }
      return Result();
   }
   return work(*service);
}

}  // namespace qv5917_driver
