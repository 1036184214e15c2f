// Level 9: isolated objects. The isolated FPGA was loaded at level 7; this task makes its
// register maps reachable (IsolatedRegMaps, which registers them by name), proves that the
// mailbox works and that the loaded isolated design is the expected one.
//
// Construction, each step on the task's status:
//   1. the map set over the level-5 non-isolated FPGA map and its mailbox lock, with the
//      level-1 dispatchers and the board helper's hardware-state checkers as the mailbox's
//      fault handler;
//   2. the mailbox check, while the status is clean: the non-isolated FPGA's mailbox status
//      register read from the hardware must have its fault bit (31) clear, else
//      kStatusHardwareFault;
//   3. the isolated signature check, while the status is clean: the isolated required
//      registers' signature word read through the mailbox must be kIsolatedFpgaSignature, else
//      kStatusIsolatedSignatureMismatch (either check: kStatusOutOfWindow when its register lies
//      outside its window);
//   4. while the status is clean, the mailbox check and then the signature check join the
//      board helper's hardware-state checkers (after those of levels 3 and 5), so every later
//      hardware-state query reads both again.
//   5. the isolated controller set (IsolatedControllers) over the maps, the level-5 maps and
//      board error controller and the level-8 registrar, whose hardware-error checker joins
//      the checkers before the two checks of this task; and the hardware-error operations of
//      the board helper over it.
// A task that fails is destroyed at once by the board helper, which removes every name the map
// set registered. Destruction removes the signature check, then the mailbox check, from the
// checkers (each with a dropped status), then destroys the map set.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <dravk_Utilities/simpleRegisterVerifier/SimpleRegisterVerifier.h>
#include <brenicTools/LocalRAMController.h>
#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/IsolatedControllers.h>
#include <qv5917_driver/services/HardwareErrorOperations.h>
#include <qv5917_driver/services/IsolatedOperations.h>
#include <qv5917_driver/regMaps/IsolatedRegMaps.h>

namespace qv5917_driver
{

class RegiDispatchers;
class NonIsolatedObjects;
class SubroutinePackageRegister;

// The signature word of the isolated FPGA design (isolated required register 0x130).
constexpr uint32_t kIsolatedFpgaSignature = 0x5917150Au;

class IsolatedObjects
{
public:
   typedef dravk::SimpleRegisterVerifierTemplate<
       qv5917_regmaps::tQuelvarNisoFpgaRegMap::tIsoRegAccessStatusRegType,
       dravk::kIsoAccessIdleMask, dravk::kIsoAccessIdleValue, dravk::kIsoAccessBusyError>
       tMailboxCheck;
   typedef dravk::SimpleSignatureVerifierTemplate<IsolatedRegMaps::tRequiredRegs::tSignatureReg,
                                                  kIsolatedFpgaSignature,
                                                  dravk::kIsoFpgaSignatureError>
       tSignatureCheck;

   typedef IsolatedControllers::tLocalRAMController tLocalRAMController;

   // checkers, the level-1 dispatchers, the level-5 objects, the level-8 task (all asserted) and
   // the device (whose IO state ends a subroutine wait; may be null) are borrowed.
   IsolatedObjects(dravk::HardwareStateCheckerComposite& checkers,
                   RegiDispatchers* regiDispatchersPtr, NonIsolatedObjects* nonIsolatedObjectsPtr,
                   SubroutinePackageRegister* subroutinePackageRegister,
                   const nQVBRAL000::tDeviceCore* device, nQVBRALS100::tStatus& status);
   ~IsolatedObjects();

   IsolatedRegMaps& getRegMaps() { return _regMaps; }
   tMailboxCheck& getMailboxCheck() { return _mailboxCheck; }
   tSignatureCheck& getSignatureCheck() { return _signatureCheck; }
   IsolatedControllers& getControllers() { return _controllers; }
   tLocalRAMController& getLocalRAMController() { return _controllers.getLocalRAMController(); }
   InterruptGeneratorController& getInterruptGeneratorController()
   {
      return _controllers.getInterruptGeneratorController();
   }
   SubroutineDispatcher& getSubroutineDispatcher()
   {
      return _controllers.getSubroutineDispatcher();
   }
   HardwareErrorOperations& getHardwareErrorOperations() { return _hardwareErrors; }
   IsolatedOperations& getIsolatedOperations() { return _operations; }
   CalibrationControllers& getCalibrationControllers()
   {
      return _controllers.getCalibrationControllers();
   }

private:
   template <class tCheck, class tRegister>
   static tCheck checked(tRegister& reg, nQVBRALS100::tStatus& status)
   {
      tCheck check(&reg);
      check.checkHardwareState(status);
      return check;
   }

   dravk::HardwareStateCheckerComposite* _checkers;
   IsolatedRegMaps _regMaps;
   tMailboxCheck _mailboxCheck;
   tSignatureCheck _signatureCheck;
   // The mailbox check, then the signature check, in the composite.
   typedef dravk::CheckerSet<IsolatedObjects, 2> tCheckerSet;
   static const tCheckerSet::Table kCheckers;
   IsolatedControllers _controllers;
   HardwareErrorOperations _hardwareErrors;
   IsolatedOperations _operations;
   tCheckerSet _checkerSet;

   IsolatedObjects(const IsolatedObjects&) = delete;
   IsolatedObjects& operator=(const IsolatedObjects&) = delete;
};

}  // namespace qv5917_driver
