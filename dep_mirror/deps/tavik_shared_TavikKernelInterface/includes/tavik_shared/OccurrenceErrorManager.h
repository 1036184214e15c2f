// The error manager of one FPGA error block, over the generated registers of its map: the
// configuration register with its enable and disable strobe fields, and the occurrence
// register whose `OccurrenceEnum` (bits 0-9) holds the first latched error ID.
//
//   OccurrenceErrorManager<Map::tNisoFpgaConfigReg, Map::tOccurrenceRegType,
//                          &Map::tNisoFpgaConfigReg::writeEnableNisoBoardErrorManagerStb,
//                          &Map::tNisoFpgaConfigReg::writeDisableNisoBoardErrorManagerLatchStb>
//       manager(&map.NisoFpgaConfigReg, &map.OccurrenceRegType);
//
// A strobe reads back as 0 in the soft copy after every write, so every enable and disable
// writes the register. The manager holds only the two register pointers (not owned), takes
// no lock and touches no hardware when constructed.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

#include <tavik_shared/ErrorManagerInterface.h>

namespace tavik_shared
{

template <class tConfigReg, class tOccurrenceReg,
          tConfigReg& (tConfigReg::*kEnableStrobe)(bool, nQVBRALS100::tStatus&, bool),
          tConfigReg& (tConfigReg::*kDisableStrobe)(bool, nQVBRALS100::tStatus&, bool)>
class OccurrenceErrorManager : public ErrorManagerInterface
{
public:
   OccurrenceErrorManager(tConfigReg* configReg, tOccurrenceReg* occurrenceReg)
       : _configReg(configReg), _occurrenceReg(occurrenceReg)
   {
      QVSDBG_ASSERT(configReg != nullptr && occurrenceReg != nullptr);
   }
   ~OccurrenceErrorManager() override {}

   void enable(nQVBRALS100::tStatus& status) override
   {
      (_configReg->*kEnableStrobe)(true, status, false);
   }

   void disable(nQVBRALS100::tStatus& status) override
   {
      (_configReg->*kDisableStrobe)(true, status, false);
   }

   // A failed read answers the soft copy's ID.
   uint16_t readErrorStatus(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, 0);
      return _occurrenceReg->readOccurrenceEnum(status);
   }

private:
   tConfigReg* _configReg;
   tOccurrenceReg* _occurrenceReg;

   OccurrenceErrorManager(const OccurrenceErrorManager&) = delete;
   OccurrenceErrorManager& operator=(const OccurrenceErrorManager&) = delete;
};

}  // namespace tavik_shared
