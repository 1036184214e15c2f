/*
 * Turns a stream of single settings into mux writes. applySetting stores the selection, index and
 * register ID until a program value arrives, which runs programValue with whatever is stored at
 * that moment. The three are not reset afterwards, so a further program value goes to the same mux
 * unless new settings come first.
 */
#include <qv5917_driver/routing/RouteProgrammer.h>

#include <qv5917_driver/controllers/RouteController.h>
#include <qv5917_driver_codegen/TriggerMuxTables.h>
#include <qvark/topography/TopographyInfo.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

RouteProgrammer::RouteProgrammer(RouteController* owner, BoardRouteProgrammerHelper* helper,
                                 nQVBRAL000::tMutex* registerLock)
    : _owner(owner),
      _helper(helper),
      _registerLock(registerLock),
      _selection(tavik_shared::kRouteProgrammerRegmapNone),
      _index(-1),
      _registerId(0xFFFFFFFF)
{
   QVSDBG_ASSERT(registerLock != nullptr);
}

void RouteProgrammer::begin(nQVBRALS100::tStatus& status) {}

void RouteProgrammer::end(nQVBRALS100::tStatus& status) {}

void RouteProgrammer::applySetting(uint32_t subtopographyId, uint32_t settingType,
                                   uint32_t value, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   switch (settingType)
   {
      case qvark::kRouteProgrammerRegisterMapSelection:
         _selection = value;
         return;
      case qvark::kRouteProgrammerRegisterIndex:
         QVSDBG_ASSERT(value < 1);
         _index = static_cast<int32_t>(value);
         return;
      case qvark::kRouteProgrammerRegisterId:
         _registerId = value;
         return;
      case qvark::kRouteProgrammerProgramValue:
         // The mask keeps the low 16 bits, so 0xFFFFFFFF also arrives as the disconnect value
         // 0xFFFF.
         programValue(value & 0xFFFF, status);
         return;
      default:
         QVSDBG_ASSERT_MSG(false, "unknown RouteProgrammerSetting");
         return;
   }
}

void RouteProgrammer::programValue(uint32_t value, nQVBRALS100::tStatus& status)
{
   // Negative for a mux with no PXI line behind it; the PXI driver calls are then skipped.
   const int32_t pxiLine = pxiTriggerLineOfMux(_registerId);
   if (pxiLine >= 0)
   {
      _owner->disablePxiTrigLine(static_cast<uint32_t>(pxiLine), status);
   }
   _owner->disableGpioTrigLine(_registerId, status);

   uint32_t disconnectWord = kMuxClearAll;
   const tavik_shared::TriggerMuxInputMap* const inputMap = findTriggerMuxInputMap(_registerId);
   if (inputMap != nullptr)
   {
      const uint8_t dedicatedInput = inputMap->dedicatedInput(status);
      // For dedicated input 3 the word is 0x80000000 | 0x10000000 | 0x00030000 = 0x90030000.
      disconnectWord |= kMuxEnableInput | (static_cast<uint32_t>(dedicatedInput) << kMuxInputShift);
   }
   writeMux(disconnectWord, status);

   if (value == qvark::kDisconnectProgramValue)
   {
      return;
   }
   // Input 5 gives 0x10050000. An input must stay below 0x1000, or its shifted bits would reach
   // the action bits from bit 28 up.
   writeMux(kMuxEnableInput | (value << kMuxInputShift), status);
   if (pxiLine >= 0)
   {
      _owner->enablePxiTrigLine(static_cast<uint32_t>(pxiLine), status);
   }
   _owner->enableGpioTrigLine(_registerId, status);
}

void RouteProgrammer::writeMux(uint32_t word, nQVBRALS100::tStatus& status)
{
   // Held for one word only: the driver switching runs outside it, and another writer may come
   // between the disconnect and connect words.
   nQVBRAL000::tMutexGuard registers(*_registerLock);
   _helper->writeRegisterAndValue(_selection, _registerId, _index, word, status);
}

}  // namespace qv5917_driver
