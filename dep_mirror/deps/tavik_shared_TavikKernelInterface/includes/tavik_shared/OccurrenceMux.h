// The occurrence mux of one FPGA error block, over the generated mux registers of its map.
//
//   OccurrenceMux<Map::tOccurrenceMuxConfigRegType, Map::tOccurrenceMuxStatusRegType,
//                 nMap::OccurrenceMuxActionType, kDisable (2), kEnable (1)>
//       mux(&map.OccurrenceMuxConfigRegType, &map.OccurrenceMuxStatusRegType, inputCount);
//
// The configuration register (write side) selects an input (`OccurrenceMuxPosition`) and
// applies an action to it (`OccurrenceMuxAction`) or clears every latch
// (`OccurrenceMuxClearAllLatchStb`); the status register (read side of the same address)
// shows, for the selected input, whether it latched (`OccurrenceInputLatched`) and the error
// ID it carries (`OccurrenceInputSourceEnum`).
//
// Writes follow the soft-copy rule of the maps: the register is written when its soft copy
// changed or was dirty, and position, action and strobes read back as 0 afterwards, so every
// action writes. The hardware keeps the selected input until the next write, while the soft
// copy's position reads 0: a selection therefore always writes the register (input 0 as well),
// so that the status read that follows shows the input asked for.
//
// The mux holds no state but pointers to the map's register objects (not owned) and its
// number of inputs; it takes no lock (its callers serialise) and touches no hardware when
// constructed.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>
#include <qvsdbg/qvsdbg.h>

#include <tavik_shared/OccurrenceMuxInterface.h>

namespace tavik_shared
{

template <class tConfigReg, class tStatusReg, class tAction, tAction kDisableAction,
          tAction kEnableAction>
class OccurrenceMux : public OccurrenceMuxInterface
{
public:
   OccurrenceMux(tConfigReg* configReg, tStatusReg* statusReg, uint8_t inputCount)
       : _configReg(configReg), _statusReg(statusReg), _inputCount(inputCount)
   {
      QVSDBG_ASSERT(configReg != nullptr && statusReg != nullptr);
   }
   ~OccurrenceMux() override {}

   void disableInput(uint8_t input, nQVBRALS100::tStatus& status) override
   {
      applyAction(kDisableAction, input, status);
   }

   void enableInput(uint8_t input, nQVBRALS100::tStatus& status) override
   {
      applyAction(kEnableAction, input, status);
   }

   // After a failed selection the status register is not read, and the soft copy's latched
   // bit is the answer.
   bool isInputLatched(uint8_t input, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      _configReg->setOccurrenceMuxPosition(input);
      _configReg->flush(status, true);
      QV_RETURN_VALUE_IF_FATAL(status, _statusReg->getOccurrenceInputLatched());
      return _statusReg->readOccurrenceInputLatched(status);
   }

   // Walks every input; after an error the remaining steps do nothing.
   void getLatchedInputs(qvhtl::Vector<uint16_t>& ids, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      for (uint32_t input = 0; input < _inputCount; ++input)
      {
         if (isInputLatched(static_cast<uint8_t>(input), status))
         {
            const uint16_t id = _statusReg->readOccurrenceInputSourceEnum(status);
            ids.append(id, status);
         }
      }
   }

   void clearAllLatched(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      _configReg->setOccurrenceMuxClearAllLatchStb(true);
      _configReg->flush(status, false);
   }

   uint8_t getInputCount() const { return _inputCount; }

private:
   void applyAction(tAction action, uint8_t input, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      _configReg->setOccurrenceMuxAction(action);
      _configReg->setOccurrenceMuxPosition(input);
      _configReg->flush(status, false);
   }

   tConfigReg* _configReg;
   tStatusReg* _statusReg;
   uint8_t _inputCount;

   OccurrenceMux(const OccurrenceMux&) = delete;
   OccurrenceMux& operator=(const OccurrenceMux&) = delete;
};

}  // namespace tavik_shared
