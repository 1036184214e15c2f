// A trigger's software override as the isolated controller set holds it: one object of the
// per-trigger controller type, built over the channel map, its configuration and override
// registers and the lock under which their writers set them, and destroyed with the set.
#pragma once

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace tavik_shared
{

template <class tRegMap, class tConfigReg, class tOverrideReg, class tController>
class TriggerOverrideController
{
public:
   TriggerOverrideController(tRegMap* regMap, tConfigReg* configReg, tOverrideReg* overrideReg,
                             nQVBRAL000::tMutex* registerLock, nQVBRALS100::tStatus& status)
       : _controller(regMap, configReg, overrideReg, registerLock, status)
   {
   }
   virtual ~TriggerOverrideController() {}

   tController& getController() { return _controller; }

private:
   tController _controller;

   TriggerOverrideController(const TriggerOverrideController&) = delete;
   TriggerOverrideController& operator=(const TriggerOverrideController&) = delete;
};

}  // namespace tavik_shared
