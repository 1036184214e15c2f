// Runs one subroutine of the package on demand (served by the level-9 subroutine dispatcher).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SubroutineRunService
{
public:
   // Runs the subroutine on interrupt source 3 and waits at most timeout microseconds for it to
   // finish (kStatusSubroutineTimeout on a time-out; kStatusSubroutineNotFound for an ID the
   // package does not hold, with no interrupt configured or forced).
   virtual void executeSubroutine(uint32_t subroutineId, uint32_t timeout,
                                  nQVBRALS100::tStatus& status) = 0;

protected:
   ~SubroutineRunService() = default;
};

}  // namespace qv5917_driver
