// Which occurrence-mux input of one error block carries which private error ID, and back.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace tavik_shared
{

class ErrorMuxInputMapInterface
{
public:
   virtual ~ErrorMuxInputMapInterface() {}
   // Whether the error ID has an input; false when the status already holds an error.
   virtual bool contains(uint16_t errorId, nQVBRALS100::tStatus& status) const = 0;
   // The input of the error ID; an ID the map does not hold sets kStatusIdNotInTable and gives 0.
   virtual uint8_t errorToInput(uint16_t errorId, nQVBRALS100::tStatus& status) const = 0;
   // The error ID of the input; an input the map does not hold sets kStatusIdNotInTable, gives 0.
   virtual uint16_t inputToError(uint8_t input, nQVBRALS100::tStatus& status) const = 0;
   // The number of entries, which is also the mux's number of inputs.
   virtual uint64_t getNumberOfInputs() const = 0;
};

}  // namespace tavik_shared
