/*
 * Runs the held checkers in insertion order over one shared status. The array holds plain pointers
 * and nothing here deletes a checker, so each must outlive its entry.
 */
#include <yelt/hardwareStateChecker/HardwareStateCheckerCollection.h>

#include <qvsdbg/qvsdbg.h>

namespace yelt
{

HardwareStateCheckerCollection::HardwareStateCheckerCollection() {}

HardwareStateCheckerCollection::~HardwareStateCheckerCollection() {}

void HardwareStateCheckerCollection::checkHardwareState(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // A fatal status does not end the loop: later checkers are still called and receive it as it
   // stands.
   for (HardwareStateChecker** i = controllers.begin(); i != controllers.end(); ++i)
   {
      (*i)->checkHardwareState(status);
   }
}

void HardwareStateCheckerCollection::add(HardwareStateChecker* checker,
                                         nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (controllers.size() >= kCapacity)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   controllers.insert(controllers.end(), checker);
}

void HardwareStateCheckerCollection::remove(HardwareStateChecker* checker)
{
   HardwareStateChecker** itemToErase = controllers.begin();
   // The end test comes first, so the end position is not dereferenced when the search runs out.
   while (itemToErase != controllers.end() && *itemToErase != checker)
   {
      ++itemToErase;
   }
   QVSDBG_ASSERT(itemToErase != controllers.end());
   controllers.erase(itemToErase);
}

void HardwareStateCheckerCollection::clear()
{
   controllers.erase(controllers.begin(), controllers.end());
}

}  // namespace yelt
