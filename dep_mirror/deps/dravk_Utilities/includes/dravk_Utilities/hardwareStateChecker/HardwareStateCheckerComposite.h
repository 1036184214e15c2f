// A chain of hardware-state checkers that is itself a checker. The checkers share the
// caller's status: the first one that reports a problem makes it fatal and every later one
// returns at once, so the caller receives the first problem in the order the checkers were
// added. The composite has no lock: it is filled during set-up and read by gated calls.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <dravk_Utilities/internal/StatusChainedCompositeKernel.h>

namespace dravk
{

class HardwareStateCheckerComposite : public HardwareStateCheckerInterface
{
public:
   HardwareStateCheckerComposite();
   // Reserves room for capacity checkers (kStatusMemoryFull on failure).
   HardwareStateCheckerComposite(uint64_t capacity, nQVBRALS100::tStatus& status);
   ~HardwareStateCheckerComposite() override;

   void checkHardwareState(nQVBRALS100::tStatus& status) override;
   virtual void add(HardwareStateCheckerInterface* checker, nQVBRALS100::tStatus& status);
   // Removes the first entry equal to checker; kStatusOutOfWindow when absent.
   virtual void remove(HardwareStateCheckerInterface* checker, nQVBRALS100::tStatus& status);
   virtual void clear();

   [[nodiscard]] bool contains(HardwareStateCheckerInterface* checker)
   {
      return _kernel.contains(checker);
   }
   uint64_t size() const { return _kernel.size(); }

private:
   internal::StatusChainedCompositeKernel<HardwareStateCheckerInterface> _kernel;

   HardwareStateCheckerComposite(const HardwareStateCheckerComposite&) = delete;
   HardwareStateCheckerComposite& operator=(const HardwareStateCheckerComposite&) = delete;
};

}  // namespace dravk
