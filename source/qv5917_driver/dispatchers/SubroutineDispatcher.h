// Runs a registered subroutine on one of the sequencer's interrupt sources through the package's
// trampoline subroutine, and waits for it.
//
// runSubroutine (under the dispatcher's recursive mutex): the target's and the trampoline's
// start addresses from the registrar (an unknown ID leaves the registrar's not-found code); the
// target address to software-general-use register 0 and the source to register 1 (ordinary
// writes: a soft copy that holds the value is not written again); then the interrupt generator
// binds the source to the trampoline and forces it (both return at once after a failed step).
//
// waitForSubroutine: its own deadline loop over the source's pending bit, on the monotonic
// counter: the remaining time is taken before each test, a test that finds the source idle
// succeeds even after the deadline, sleeps start at 1 us and double up to 100 us, and a test
// that finds the deadline passed with the source still pending sets the caller's code. The
// caller's time-out is only added to the clock (saturating), so any 32-bit value is accepted.
// When the device's IO stops running (a reset or a removal has begun) during a wait that began
// while it ran, the wait ends at its next test with kStatusSessionInvalid, so a long time-out
// never holds a reset off for longer than one sleep; the waits of set-up and teardown, which
// begin with IO gated off, run to their own deadline. The wait takes no lock of its own.
//
// executeSubroutine (the user's call): runSubroutine on source 3, then the same wait on source 3
// with the caller's time-out and kStatusSubroutineTimeout, cut whenever IO does not run: the
// call passed its IO gate while IO ran, so IO that stopped before its wait began (a reset or a
// power suspension that came while the run was being set going) ends the wait as well.
#pragma once

#include <stdint.h>

#include <brenicTools/SubroutineRegistrar.h>
#include <brenicTools/SubroutineTypes.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/SharedPtr.h>

#include <qv5917_driver/controllers/InterruptGeneratorController.h>
#include <qv5917_driver/services/SubroutineRunService.h>

namespace qv5917_driver
{

class SubroutineDispatcher : public SubroutineRunService
{
public:
   // The trampoline through which every dispatched subroutine runs.
   static constexpr brenictools::SubroutineId kTrampolineId = 0x3EF9F06Fu;
   // The interrupt source of user-requested subroutines and of the start-up programs.
   static constexpr uint32_t kUserSource = 3;
   // The wait's sleeps, in microseconds.
   static constexpr uint64_t kFirstSleep = 1;
   static constexpr uint64_t kLongestSleep = 100;

   // Copies the registrar pointer; the interrupt generator, the map and the device (whose IO
   // state ends a wait; may be null) are borrowed. The mutex's creation failure gives
   // kStatusMemoryFull.
   SubroutineDispatcher(const qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface>& registrar,
                        InterruptGeneratorController& interruptGenerator,
                        qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap,
                        const nQVBRAL000::tDeviceCore* device, nQVBRALS100::tStatus& status);
   virtual ~SubroutineDispatcher();

   virtual void runSubroutine(uint32_t source, brenictools::SubroutineId id,
                              nQVBRALS100::tStatus& status);
   virtual void waitForSubroutine(uint32_t source, uint32_t timeout, int32_t timeoutStatus,
                                  nQVBRALS100::tStatus& status);

   void executeSubroutine(uint32_t subroutineId, uint32_t timeout,
                          nQVBRALS100::tStatus& status) override;

private:
   // The wait loop; cutWhenIOStops: the wait ends with kStatusSessionInvalid at a test that
   // finds the device's IO not running.
   void waitUntilIdle(uint32_t source, uint32_t timeout, int32_t timeoutStatus,
                      bool cutWhenIOStops, nQVBRALS100::tStatus& status);

   qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface> subroutineRegistrarPtr;
   InterruptGeneratorController& interruptGenerator;
   qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap;
   const nQVBRAL000::tDeviceCore* device;
   nQVBRAL000::tMutex mutex;

   SubroutineDispatcher(const SubroutineDispatcher&) = delete;
   SubroutineDispatcher& operator=(const SubroutineDispatcher&) = delete;
};

}  // namespace qv5917_driver
