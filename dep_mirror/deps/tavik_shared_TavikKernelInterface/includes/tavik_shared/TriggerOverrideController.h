// A trigger's software override as the isolated controller set holds it: one object of the
// per-trigger controller type, built over the channel map and its configuration and override
// registers, and destroyed with the set.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

template <class tRegMap, class tConfigReg, class tOverrideReg, class tController>
class TriggerOverrideController
{
public:
   TriggerOverrideController(tRegMap* regMap, tConfigReg* configReg, tOverrideReg* overrideReg,
                             nQVBRALS100::tStatus& status)
       : _controller(regMap, configReg, overrideReg, status)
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
