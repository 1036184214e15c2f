// The error controller of one FPGA error block: its error manager and occurrence mux, with
// the block's error-to-mux-input map and the private-to-public error map.
//
// The controller shares ownership of the two drivers and borrows the two maps, which belong
// to the controller set that built it and outlive it. It has no state of its own (the latched
// state lives in the FPGA) and no lock: the hardware-error controller serialises its calls,
// and set-up calls it before user-mode calls are admitted.
//
//   disableErrors       for each entry, the error ID in bits 0-15: when the input map holds
//                       it, disable that mux input (IDs of other blocks are skipped)
//   enableErrorManager  poll the manager's first-error ID until it reads 0 (100 us doubling
//                       to 2000 us, at most 2 s, then kStatusErrorManagerNotIdle), then enable
//                       the manager whatever the poll gave; a poll failure stays the reported
//                       code
//   checkErrorState     the first-error ID's public code into the status: the error map's
//                       code, or kStatusHardwareFault for an ID without one; nothing for ID 0
//   clearErrors         clear every mux latch, then disable and enable the manager
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>

#include <tavik_shared/ErrorControllerInterface.h>
#include <tavik_shared/ErrorManagerInterface.h>
#include <tavik_shared/ErrorMap.h>
#include <tavik_shared/ErrorMuxInputMapInterface.h>
#include <tavik_shared/OccurrenceMuxInterface.h>

namespace tavik_shared
{

class OccurrenceErrorController : public ErrorControllerInterface
{
public:
   // Poll of enableErrorManager, in microseconds.
   static constexpr uint64_t kIdlePollFirstWait = 100;
   static constexpr uint64_t kIdlePollLongestWait = 2000;
   static constexpr uint64_t kIdlePollTimeout = 2000000;

   // Copies both shared pointers and keeps both maps (not owned). No hardware access.
   OccurrenceErrorController(const qvhtl::SharedPtr<ErrorManagerInterface>& errorManager,
                             const qvhtl::SharedPtr<OccurrenceMuxInterface>& mux,
                             const ErrorMuxInputMapInterface* inputMap, const ErrorMap* errorMap);
   // Releases the mux, then the error manager.
   ~OccurrenceErrorController() override;

   void disableErrors(const qvhtl::Vector<uint64_t>& errors, nQVBRALS100::tStatus& status) override;
   void enableErrorManager(nQVBRALS100::tStatus& status) override;
   void checkErrorState(nQVBRALS100::tStatus& status) override;
   uint16_t readErrorStatus(nQVBRALS100::tStatus& status) override;
   void getLatchedErrors(qvhtl::Vector<uint16_t>& ids, nQVBRALS100::tStatus& status) override;
   void clearErrors(nQVBRALS100::tStatus& status) override;

private:
   qvhtl::SharedPtr<ErrorManagerInterface> _errorManager;
   qvhtl::SharedPtr<OccurrenceMuxInterface> _mux;
   const ErrorMuxInputMapInterface* _inputMap;
   const ErrorMap* _errorMap;

   OccurrenceErrorController(const OccurrenceErrorController&) = delete;
   OccurrenceErrorController& operator=(const OccurrenceErrorController&) = delete;
};

}  // namespace tavik_shared
