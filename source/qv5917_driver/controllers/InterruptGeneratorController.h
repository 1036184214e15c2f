// The sequencer's interrupt sources 0 to 5: each bound to a local-RAM address and a fixed
// priority level; a forced source runs the program at its address, and its bit in the interrupt
// status register shows it pending until that program has finished.
//
//   configureInterruptSource: the address to tIsoInterruptAddressReg, then the source number
//     (bits 0-2) and its priority level (bits 4-6) to tIsoInterruptConfigReg, then a pulse of
//     bit 0 of tInterruptControlReg; every write is made even when the soft copy holds the value.
//   forceInterrupt: the source number into bits 0-3 of tInterruptForcingReg.
//   acknowledgeInterrupt: the low 4 bits of the value to tInterruptHandledReg.
//   isInterruptPending: tInterruptStatusReg read from the hardware, bit (1 << source); on a read
//     error the soft copy is tested and the error stays.
// Each operation returns at once on a fatal status and holds the controller's recursive mutex
// for its whole duration; the mailbox takes its own lock inside.
#pragma once

#include <stdint.h>

#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace qv5917_driver
{

class InterruptGeneratorController
{
public:
   static constexpr uint32_t kSourceCount = 6;
   // The priority level of each source.
   static constexpr uint32_t kPriorityLevels[kSourceCount] = {7, 6, 4, 1, 1, 1};

   // The map is borrowed; the mutex's creation failure gives kStatusMemoryFull.
   InterruptGeneratorController(qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap,
                                nQVBRALS100::tStatus& status);
   virtual ~InterruptGeneratorController();

   virtual void configureInterruptSource(uint32_t source, uint32_t localRAMAddress,
                                         nQVBRALS100::tStatus& status);
   virtual void forceInterrupt(uint32_t source, nQVBRALS100::tStatus& status);
   virtual void acknowledgeInterrupt(uint32_t value, nQVBRALS100::tStatus& status);
   [[nodiscard]] virtual bool isInterruptPending(uint32_t source, nQVBRALS100::tStatus& status);

private:
   qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap;
   nQVBRAL000::tMutex mutex;

   InterruptGeneratorController(const InterruptGeneratorController&) = delete;
   InterruptGeneratorController& operator=(const InterruptGeneratorController&) = delete;
};

}  // namespace qv5917_driver
