// The error controller of one FPGA error block.
//
// Every operation takes the caller's status last and does nothing when it already holds an
// error.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace tavik_shared
{

class ErrorControllerInterface
{
public:
   virtual ~ErrorControllerInterface() {}
   // Disables the mux inputs of the listed errors that belong to this block. An entry holds
   // the private error ID in bits 0-15 (the higher bits, a channel mask, are not used here).
   virtual void disableErrors(const qvhtl::Vector<uint64_t>& errors,
                              nQVBRALS100::tStatus& status) = 0;
   // Waits until no error is latched, then enables the error manager.
   virtual void enableErrorManager(nQVBRALS100::tStatus& status) = 0;
   // Puts the public code of the first latched error into the status.
   virtual void checkErrorState(nQVBRALS100::tStatus& status) = 0;
   // The first latched private error ID; 0 when none.
   virtual uint16_t readErrorStatus(nQVBRALS100::tStatus& status) = 0;
   // Appends the private IDs of all latched mux inputs.
   virtual void getLatchedErrors(qvhtl::Vector<uint16_t>& ids, nQVBRALS100::tStatus& status) = 0;
   // Clears all latches and restarts the error manager.
   virtual void clearErrors(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
