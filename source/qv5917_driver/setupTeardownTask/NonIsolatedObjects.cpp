// Level 5: non-isolated objects.

#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

namespace
{

// Called from the initializer list, because the map set needs BAR 0 before the constructor body
// could assert the pointer.
const TMX9RegMaps::tWindow& bar0Of(TMX9Objects* tmx9Objects)
{
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   return tmx9Objects->getBar0();
}

RegiDispatchers& dispatchersOf(RegiDispatchers* dispatchers)
{
   QVSDBG_ASSERT(dispatchers != nullptr);
   return *dispatchers;
}

}  // namespace

// The verifier is given the address of a register inside the map set, so the map set must be built
// first. It is returned even when the check fails; only the status tells the outcome.
NonIsolatedObjects::tSignatureVerifier NonIsolatedObjects::checkedSignature(
    NonIsolatedRegMaps& regMaps, nQVBRALS100::tStatus& status)
{
   tSignatureVerifier verifier(&regMaps.getRequiredRegs().SignatureReg);
   verifier.checkHardwareState(status);
   return verifier;
}

// Members are initialized in declaration order: maps, verifier, controllers. There is no early
// return between them, so each gets the shared status, failed or not.
NonIsolatedObjects::NonIsolatedObjects(dravk::HardwareStateCheckerComposite& checkers,
                                       RegiDispatchers* dispatchers, TMX9Objects* tmx9Objects,
                                       CoolingModeState* coolingModeState, Caps* capsTask,
                                       nQVBRALS100::tStatus& status)
    : _checkers(&checkers),
      _regMaps(bar0Of(tmx9Objects), &dispatchersOf(dispatchers).armDispatcher,
               &dispatchersOf(dispatchers).deviceWindowDispatcher, status),
      _signatureVerifier(checkedSignature(_regMaps, status)),
      _controllers(_regMaps, checkers, coolingModeState, capsTask, status)
{
   // What joins the composite is the member, not the local inside checkedSignature, so the
   // registered object lives as long as the task.
   _signatureChecker.add(*_checkers, _signatureVerifier, status);
}

NonIsolatedObjects::~NonIsolatedObjects()
{
   // The signature verifier leaves the composite, then the controllers and the map set go,
   // all with the members.
}

}  // namespace qv5917_driver
