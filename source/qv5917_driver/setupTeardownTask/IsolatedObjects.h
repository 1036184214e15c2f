// Level 9: isolated objects: the isolated register maps, the isolated controller set, the error
// controllers and the isolated FPGA window.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>

namespace qv5917_driver
{

class RegiDispatchers;
class NonIsolatedObjects;
class SubroutinePackageRegister;

class IsolatedObjects
{
public:
   IsolatedObjects(dravk::HardwareStateCheckerComposite& checkers, RegiDispatchers* dispatchers,
                   NonIsolatedObjects* nonIsolatedObjects,
                   SubroutinePackageRegister* subroutinePackageRegister,
                   nQVBRALS100::tStatus& status)
   {
      (void)checkers;
      (void)dispatchers;
      (void)nonIsolatedObjects;
      (void)subroutinePackageRegister;
      (void)status;
   }

private:
   IsolatedObjects(const IsolatedObjects&) = delete;
   IsolatedObjects& operator=(const IsolatedObjects&) = delete;
};

}  // namespace qv5917_driver
