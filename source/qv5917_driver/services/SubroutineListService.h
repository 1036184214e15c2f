// The subroutines of the sequence engine's package (served by the level-8 task once it builds
// the subroutine registrar; until then the service is not set up).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SubroutineListService
{
public:
   [[nodiscard]] virtual uint32_t getNumSubroutines(nQVBRALS100::tStatus& status) = 0;
   // Copies count IDs and count start addresses (u32 each) to the two user addresses; a null
   // address gives kStatusNullSubroutineBuffer, a count other than getNumSubroutines
   // kStatusSubroutineCountMismatch.
   virtual void getSubroutines(uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
                               uint32_t subroutineCount, nQVBRALS100::tStatus& status) = 0;

protected:
   ~SubroutineListService() = default;
};

}  // namespace qv5917_driver
