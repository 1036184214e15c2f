/*
 * Looks up mux inputs in a constant pair list by linear scan, so the pairs need no sorting by
 * signal code.
 */
#include <tavik_shared/routing/TriggerMuxInputMap.h>

#include <tavik_shared/statusCodes.h>

namespace tavik_shared
{

uint8_t TriggerMuxInputMap::signalToInput(uint32_t signalCode, nQVBRALS100::tStatus& status) const
{
   for (uint32_t index = 0; index < _pairCount; ++index)
   {
      if (_pairs[index].signalCode == signalCode)
      {
         return static_cast<uint8_t>(_pairs[index].input);
      }
   }
   QV_SET_STATUS(status, kStatusIdNotInTable);
   return 0;
}

uint8_t TriggerMuxInputMap::dedicatedInput(nQVBRALS100::tStatus& status) const
{
   // Without this check, 0 - 1 would wrap to 0xFFFFFFFF and index far outside the list.
   if (_pairCount == 0)
   {
      QV_SET_STATUS(status, kStatusIdNotInTable);
      return 0;
   }
   return static_cast<uint8_t>(_pairs[_pairCount - 1].input);
}

}  // namespace tavik_shared
