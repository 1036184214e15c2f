// Level 8: the sequence-engine subroutine package and its registrar (the user package when one was
// given).
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/protons/driver/tEventDescriptor.h>

namespace qv5917_driver
{

class SubroutinePackageRegister
{
public:
   SubroutinePackageRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                             uint64_t commandWordsAddress, uint32_t commandWordCount,
                             uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
                             uint32_t subroutineCount, nQVBRALS100::tStatus& status)
   {
      (void)eventDescriptor;
      (void)commandWordsAddress;
      (void)commandWordCount;
      (void)subroutineIdsAddress;
      (void)subroutineAddressesAddress;
      (void)subroutineCount;
      (void)status;
   }

private:
   SubroutinePackageRegister(const SubroutinePackageRegister&) = delete;
   SubroutinePackageRegister& operator=(const SubroutinePackageRegister&) = delete;
};

}  // namespace qv5917_driver
