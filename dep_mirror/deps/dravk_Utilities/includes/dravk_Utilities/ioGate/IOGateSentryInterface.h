// One check made when an IO gate is entered. A sentry refuses the call by putting an error
// into the status it is given, and does nothing when that status is already fatal.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class IOGateSentryInterface
{
public:
   virtual ~IOGateSentryInterface() {}
   virtual void onEnterIOGate(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace dravk
