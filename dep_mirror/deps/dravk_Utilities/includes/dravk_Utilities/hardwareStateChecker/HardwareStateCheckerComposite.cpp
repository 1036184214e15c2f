/*
 * Runs a list of checkers over one shared status, and leaves storage, vacant slots and removal
 * during a walk to the kernel.
 */
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

HardwareStateCheckerComposite::HardwareStateCheckerComposite() {}

HardwareStateCheckerComposite::HardwareStateCheckerComposite(uint64_t capacity,
                                                             nQVBRALS100::tStatus& status)
    : _kernel(capacity, status)
{
}

HardwareStateCheckerComposite::~HardwareStateCheckerComposite() {}

void HardwareStateCheckerComposite::checkHardwareState(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _kernel.beginWalk();
   // The slot count is read again on each pass, so a checker appended by a running one is still
   // reached in this walk.
   for (uint64_t i = 0; i < _kernel.slotCount(); ++i)
   {
      if (_kernel.isVacant(i))
      {
         continue;
      }
      HardwareStateCheckerInterface* checker = _kernel.at(i);
      QVSDBG_ASSERT_TEXT(checker != NULL, "ASSERT(*begin)");
      checker->checkHardwareState(status);
   }
   // The loop has no early exit, even on a fatal status, so beginWalk is matched here; otherwise
   // vacant slots would never be closed up.
   _kernel.endWalk();
}

void HardwareStateCheckerComposite::add(HardwareStateCheckerInterface* checker,
                                        nQVBRALS100::tStatus& status)
{
   _kernel.add(checker, status);
}

void HardwareStateCheckerComposite::remove(HardwareStateCheckerInterface* checker,
                                           nQVBRALS100::tStatus& status)
{
   _kernel.remove(checker, status);
}

void HardwareStateCheckerComposite::clear()
{
   _kernel.clear();
}

}  // namespace dravk
