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
// Of the isolated controllers this build creates the calibration controllers (the
// charge-balance controller of channel 0, which level 11 loads); the others are not built yet
// (the level-8 task is taken and not used).
// A task that fails is destroyed at once by the board helper, which removes every name the map
// set registered. Destruction removes the signature check, then the mailbox check, from the
// checkers (each with a dropped status), then destroys the map set.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <dravk_Utilities/simpleRegisterVerifier/SimpleRegisterVerifier.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/isolated/CalibrationControllers.h>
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

   // checkers, the level-1 dispatchers, the level-5 objects (asserted) and the level-8 task
   // are borrowed.
   IsolatedObjects(dravk::HardwareStateCheckerComposite& checkers,
                   RegiDispatchers* regiDispatchersPtr, NonIsolatedObjects* nonIsolatedObjectsPtr,
                   SubroutinePackageRegister* subroutinePackageRegister,
                   nQVBRALS100::tStatus& status);
   ~IsolatedObjects();

   IsolatedRegMaps& getRegMaps() { return _regMaps; }
   tMailboxCheck& getMailboxCheck() { return _mailboxCheck; }
   tSignatureCheck& getSignatureCheck() { return _signatureCheck; }
   CalibrationControllers& getCalibrationControllers() { return _calibrationControllers; }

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
   CalibrationControllers _calibrationControllers;
   // The mailbox check, then the signature check, in the composite.
   typedef dravk::CheckerSet<IsolatedObjects, 2> tCheckerSet;
   static const tCheckerSet::Table kCheckers;
   tCheckerSet _checkerSet;

   IsolatedObjects(const IsolatedObjects&) = delete;
   IsolatedObjects& operator=(const IsolatedObjects&) = delete;
};

}  // namespace qv5917_driver
