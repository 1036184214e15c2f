// Level 14: board start-up: the start-up subroutine and the errors to disable.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/protons/driver/tEventDescriptor.h>

namespace qv5917_driver
{

class IsolatedObjects;
class NonIsolatedObjects;
class TMX9Objects;
class SubroutinePackageRegister;

class BoardStartup
{
public:
   BoardStartup(IsolatedObjects* isolatedObjects, NonIsolatedObjects* nonIsolatedObjects,
                TMX9Objects* tmx9Objects, SubroutinePackageRegister* subroutinePackageRegister,
                const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t errorsToDisable,
                uint64_t errorsToDisableCount, bool ignoreBoardStartupFailure,
                nQVBRALS100::tStatus& status)
   {
      (void)isolatedObjects;
      (void)nonIsolatedObjects;
      (void)tmx9Objects;
      (void)subroutinePackageRegister;
      (void)eventDescriptor;
      (void)errorsToDisable;
      (void)errorsToDisableCount;
      (void)ignoreBoardStartupFailure;
      (void)status;
   }

private:
   BoardStartup(const BoardStartup&) = delete;
   BoardStartup& operator=(const BoardStartup&) = delete;
};

}  // namespace qv5917_driver
