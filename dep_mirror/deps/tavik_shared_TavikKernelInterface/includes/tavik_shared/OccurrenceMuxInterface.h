// The occurrence mux of one FPGA error block: one input per error source, each of which can
// be enabled or disabled and latches when its error occurs.
//
// Every operation does nothing when the status already holds an error.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace tavik_shared
{

class OccurrenceMuxInterface
{
public:
   virtual ~OccurrenceMuxInterface() {}
   virtual void disableInput(uint8_t input, nQVBRALS100::tStatus& status) = 0;
   virtual void enableInput(uint8_t input, nQVBRALS100::tStatus& status) = 0;
   // Whether the input has latched; false on an incoming error.
   virtual bool isInputLatched(uint8_t input, nQVBRALS100::tStatus& status) = 0;
   // Appends the error ID of every latched input to ids, in input order.
   virtual void getLatchedInputs(qvhtl::Vector<uint16_t>& ids, nQVBRALS100::tStatus& status) = 0;
   // Clears the latches of all inputs.
   virtual void clearAllLatched(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
