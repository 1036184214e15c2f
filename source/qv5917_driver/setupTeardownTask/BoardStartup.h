// Level 14: board start-up.
//
// Construction, on the task's status:
//   1. the errors to disable (user address and entry count of the custom reset parameters),
//      when the count is not 0: a null address, or more than kMaxErrorsToDisable entries, is
//      kStatusInvalidParameter; the count x 8 bytes (64-bit arithmetic) are copied from user
//      memory; an entry whose channel bits (16-63) name a channel without an error controller
//      is kStatusInvalidChannel, before anything is disabled; then the non-isolated board's
//      error controller disables the list, and the hardware-error controller disables it on
//      the isolated board and the named channels, each with a status of its own merged
//      afterwards (the second runs even when the first failed);
//   2. interrupt sources 0 and 1 bound to the start addresses of kSource0Program and
//      kSource1Program (kStatusSubroutineNotFound when the package lacks one);
//   3. while the status is clean: kStartupProgram run on source 3 and waited for (at most
//      kStartupWait us, kStatusBoardStartupTimeout); with the ignore flag a failure of this
//      step alone is cleared;
//   4. the start-up counts as attempted (startupRan), whatever happened in 1 to 3.
// Teardown (before the task is freed, also right after a failed construction): once the
// start-up was attempted, kShutdownProgram runs on source 3 and is waited for (at most
// kShutdownWait us, kStatusBoardShutdownTimeout), each step with a status of its own; nothing
// is reported.
#pragma once

#include <stdint.h>

#include <brenicTools/SubroutineTypes.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace qv5917_driver
{

class IsolatedObjects;
class NonIsolatedObjects;
class TMX9Objects;
class SubroutinePackageRegister;

class BoardStartup
{
public:
   static constexpr brenictools::SubroutineId kSource0Program = 0xBF901527u;
   static constexpr brenictools::SubroutineId kSource1Program = 0x486DE645u;
   static constexpr brenictools::SubroutineId kStartupProgram = 0x0FAD602Eu;
   static constexpr brenictools::SubroutineId kShutdownProgram = 0xBED5BF2Bu;
   static constexpr uint32_t kProgramSource = 3;
   static constexpr uint32_t kStartupWait = 5000000;
   static constexpr uint32_t kShutdownWait = 1000000;
   static constexpr uint64_t kMaxErrorsToDisable = 4096;

   // Every object is borrowed (and asserted).
   BoardStartup(IsolatedObjects* isolatedObjects, NonIsolatedObjects* nonIsolatedObjects,
                TMX9Objects* tmx9Objects, SubroutinePackageRegister* subroutinePackageRegister,
                const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t errorsToDisable,
                uint64_t errorsToDisableCount, bool ignoreBoardStartupFailure,
                nQVBRALS100::tStatus& status);
   ~BoardStartup() {}

   void teardown();

private:
   void disableErrors(NonIsolatedObjects& nonIsolatedObjects, uint64_t address, uint64_t count,
                      nQVBRALS100::tStatus& status);
   void bindSources(SubroutinePackageRegister& subroutinePackageRegister,
                    nQVBRALS100::tStatus& status);

   IsolatedObjects* isolatedObjectsPtr;
   bool startupRan;

   BoardStartup(const BoardStartup&) = delete;
   BoardStartup& operator=(const BoardStartup&) = delete;
};

}  // namespace qv5917_driver
