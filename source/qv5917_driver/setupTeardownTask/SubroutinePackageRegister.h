// Level 8: the sequence engine's subroutine package and its registrar. Touches no hardware.
//
// Construction, on the task's status:
//   - all five package inputs zero: the default package, its command words decoded from the
//     embedded LZ4 block (DefaultSubroutinePackage.h) into a zero-filled buffer of the stated
//     size (a decoded size other than that is a build fault, asserted), with the compiled-in
//     identifier and address tables;
//   - some but not all of them zero (the counts compared as 32-bit values):
//     kStatusPartialSubroutinePackage, no package and no registrar;
//   - otherwise the user's package: the command words, identifiers and addresses copied from the
//     user addresses (sizes computed in 64 bits), in that order, each through a user buffer; a
//     copy error ends the task with that error;
//   then the registrar over the package (not-found code kStatusSubroutineNotFound). Each is held
//   in a shared pointer (the subroutine dispatcher shares the registrar's). The user's arrays
//   are not validated: a package without the driver's own subroutines fails on lookup, one
//   larger than the reserved local-RAM region at level 13.
//
// The task serves the subroutine list: getNumSubroutines and getSubroutines (which copies the
// IDs and the start addresses to user memory).
#pragma once

#include <stdint.h>

#include <brenicTools/SubroutinePackage.h>
#include <brenicTools/SubroutineRegistrar.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>

#include <qv5917_driver/services/SubroutineListService.h>

namespace qv5917_driver
{

class SubroutinePackageRegister : public SubroutineListService
{
public:
   SubroutinePackageRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                             uint64_t commandWordsAddress, uint32_t commandWordCount,
                             uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
                             uint32_t subroutineCount, nQVBRALS100::tStatus& status);
   virtual ~SubroutinePackageRegister() {}

   uint32_t getNumSubroutines(nQVBRALS100::tStatus& status) override;
   void getSubroutines(uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
                       uint32_t subroutineCount, nQVBRALS100::tStatus& status) override;

   qvhtl::SharedPtr<brenictools::SubroutinePackageInterface> subroutinePackagePtr;
   qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface> subroutineRegistrarPtr;

private:
   [[nodiscard]] static brenictools::SubroutinePackageInterface* makeDefaultPackage(
       nQVBRALS100::tStatus& status);
   [[nodiscard]] static brenictools::SubroutinePackageInterface* makeUserPackage(
       uint64_t commandWordsAddress, uint32_t commandWordCount, uint64_t subroutineIdsAddress,
       uint64_t subroutineAddressesAddress, uint32_t subroutineCount,
       nQVBRALS100::tStatus& status);

   SubroutinePackageRegister(const SubroutinePackageRegister&) = delete;
   SubroutinePackageRegister& operator=(const SubroutinePackageRegister&) = delete;
};

}  // namespace qv5917_driver
