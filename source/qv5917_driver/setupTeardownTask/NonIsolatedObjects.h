// Level 5: non-isolated objects. The non-isolated FPGA was loaded at level 4; this task makes
// its register maps reachable (NonIsolatedRegMaps, which registers them by name), proves that
// the loaded design is the expected one, and creates the non-isolated controllers.
//
// Construction, each step on the task's status:
//   1. the map set over BAR 0 (mapped at level 3) with the level-1 dispatchers;
//   2. the signature check, while the status is clean: the non-isolated required registers'
//      signature word read from the hardware must be kNonIsolatedFpgaSignature, else
//      kStatusNonIsolatedSignatureMismatch (kStatusOutOfWindow when the register lies outside its
//      window);
//   3. the non-isolated controllers (NonIsolatedControllers.h);
//   4. while the status is clean, the signature verifier joins the board helper's
//      hardware-state checkers, so every later hardware-state query reads the signature again.
// A task that fails is destroyed at once by the board helper, which removes every name the map
// set registered. Destruction removes the verifier from the checkers (a dropped status), then
// destroys the controllers and the map set.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/ScopedChecker.h>
#include <dravk_Utilities/simpleRegisterVerifier/SimpleRegisterVerifier.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/controllers/CoolingModeSetting.h>
#include <qv5917_driver/controllers/NonIsolatedControllers.h>
#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>

namespace qv5917_driver
{

class RegiDispatchers;
class TMX9Objects;
class Caps;

// The signature word of the non-isolated FPGA design (required register 0xC0).
constexpr uint32_t kNonIsolatedFpgaSignature = 0x5917A5E1u;

class NonIsolatedObjects
{
public:
   typedef dravk::SimpleSignatureVerifierTemplate<NonIsolatedRegMaps::tRequiredRegs::tSignatureReg,
                                                  kNonIsolatedFpgaSignature,
                                                  dravk::kNisoFpgaSignatureError>
       tSignatureVerifier;

   // checkers, the level-1 dispatchers (asserted), the level-3 objects (BAR 0), the board
   // device's cooling-mode state and the level-2 task are borrowed.
   NonIsolatedObjects(dravk::HardwareStateCheckerComposite& checkers, RegiDispatchers* dispatchers,
                      TMX9Objects* tmx9Objects, CoolingModeState* coolingModeState, Caps* capsTask,
                      nQVBRALS100::tStatus& status);
   ~NonIsolatedObjects();

   NonIsolatedRegMaps& getRegMaps() { return _regMaps; }
   NonIsolatedControllers& getNonIsolatedControllers() { return _controllers; }
   CoolingModeSetting& getCoolingModeSetting() { return _controllers.getCoolingModeSetting(); }
   tSignatureVerifier& getSignatureVerifier() { return _signatureVerifier; }

private:
   static tSignatureVerifier checkedSignature(NonIsolatedRegMaps& regMaps,
                                              nQVBRALS100::tStatus& status);

   dravk::HardwareStateCheckerComposite* _checkers;
   NonIsolatedRegMaps _regMaps;
   tSignatureVerifier _signatureVerifier;
   NonIsolatedControllers _controllers;
   // The signature verifier in the composite.
   dravk::ScopedChecker _signatureChecker;

   NonIsolatedObjects(const NonIsolatedObjects&) = delete;
   NonIsolatedObjects& operator=(const NonIsolatedObjects&) = delete;
};

}  // namespace qv5917_driver
