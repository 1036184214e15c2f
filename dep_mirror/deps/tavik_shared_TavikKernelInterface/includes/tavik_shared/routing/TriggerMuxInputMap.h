// Which input of a trigger mux selects which source: one constant list of (signal code, input)
// pairs per mux, generated at build time (tools/routetablegen). The last pair of a list names
// the mux's dedicated input, which stays selected when the mux is disconnected. A map never
// changes, so look-ups need no lock.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

struct TriggerMuxInputPair
{
   uint32_t signalCode;
   uint32_t input;  // read as its low byte
};

class TriggerMuxInputMap
{
public:
   constexpr TriggerMuxInputMap(uint32_t terminal, uint32_t registerId,
                                const TriggerMuxInputPair* pairs, uint32_t pairCount)
       : _terminal(terminal), _registerId(registerId), _pairs(pairs), _pairCount(pairCount)
   {
   }

   // The terminal the mux drives and the register ID of its configuration register.
   constexpr uint32_t terminal() const { return _terminal; }
   constexpr uint32_t registerId() const { return _registerId; }
   constexpr uint32_t pairCount() const { return _pairCount; }
   constexpr const TriggerMuxInputPair& pair(uint32_t index) const { return _pairs[index]; }

   // The input that selects the signal code. A code the map does not hold sets
   // kStatusIdNotInTable (also over an earlier error, which then stays) and gives 0.
   uint8_t signalToInput(uint32_t signalCode, nQVBRALS100::tStatus& status) const;
   // The dedicated input: the input of the last pair; a map without pairs sets
   // kStatusIdNotInTable and gives 0.
   uint8_t dedicatedInput(nQVBRALS100::tStatus& status) const;

private:
   uint32_t _terminal;
   uint32_t _registerId;
   const TriggerMuxInputPair* _pairs;
   uint32_t _pairCount;
};

}  // namespace tavik_shared
