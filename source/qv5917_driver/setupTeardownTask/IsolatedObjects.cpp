// Level 9: isolated objects.

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>

namespace qv5917_driver
{

namespace
{

RegiDispatchers& dispatchersOf(RegiDispatchers* regiDispatchersPtr)
{
   QVSDBG_ASSERT(regiDispatchersPtr != nullptr);
   return *regiDispatchersPtr;
}

NonIsolatedRegMaps& nonIsolatedMapsOf(NonIsolatedObjects* nonIsolatedObjectsPtr)
{
   QVSDBG_ASSERT(nonIsolatedObjectsPtr != nullptr);
   return nonIsolatedObjectsPtr->getRegMaps();
}

}  // namespace

const IsolatedObjects::tCheckerSet::Table IsolatedObjects::kCheckers = {
    &tCheckerSet::memberAt<&IsolatedObjects::_mailboxCheck>,
    &tCheckerSet::memberAt<&IsolatedObjects::_signatureCheck>,
};

IsolatedObjects::IsolatedObjects(dravk::HardwareStateCheckerComposite& checkers,
                                 RegiDispatchers* regiDispatchersPtr,
                                 NonIsolatedObjects* nonIsolatedObjectsPtr,
                                 SubroutinePackageRegister* subroutinePackageRegister,
                                 nQVBRALS100::tStatus& status)
    : _checkers(&checkers),
      _regMaps(nonIsolatedMapsOf(nonIsolatedObjectsPtr),
               &dispatchersOf(regiDispatchersPtr).armDispatcher,
               &dispatchersOf(regiDispatchersPtr).deviceWindowDispatcher, &checkers, status),
      _mailboxCheck(checked<tMailboxCheck>(
          nonIsolatedMapsOf(nonIsolatedObjectsPtr).getNisoFpgaRegMap().IsoRegAccessStatusRegType,
          status)),
      _signatureCheck(checked<tSignatureCheck>(_regMaps.getRequiredRegs().SignatureReg, status)),
      _calibrationControllers(&_regMaps.getIsoFpgaRegMap(), status)
{
   // The isolated controllers, which use the subroutine registrar, come with a later build.
   (void)subroutinePackageRegister;
   _checkerSet.add(*_checkers, *this, kCheckers, status);
}

IsolatedObjects::~IsolatedObjects()
{
   // The checker set takes the signature check, then the mailbox check out of the composite;
   // the map set goes after it with the members.
}

}  // namespace qv5917_driver
