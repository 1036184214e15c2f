// Level 13: configuration of the local RAM of the sequencer.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SubroutinePackageRegister;
class IsolatedObjects;

class LocalRAMConfigure
{
public:
   LocalRAMConfigure(SubroutinePackageRegister* subroutinePackageRegister,
                     IsolatedObjects* isolatedObjects, nQVBRALS100::tStatus& status)
   {
      (void)subroutinePackageRegister;
      (void)isolatedObjects;
      (void)status;
   }

private:
   LocalRAMConfigure(const LocalRAMConfigure&) = delete;
   LocalRAMConfigure& operator=(const LocalRAMConfigure&) = delete;
};

}  // namespace qv5917_driver
