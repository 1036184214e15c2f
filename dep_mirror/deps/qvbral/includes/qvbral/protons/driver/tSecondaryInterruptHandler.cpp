/*
 * Creates and destroys the DPC behind a handler and turns its plain function callback into a
 * virtual call, with the handler itself passed as the context.
 */
#include <qvbral/protons/driver/tSecondaryInterruptHandler.h>

#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

tSecondaryInterruptHandler::tSecondaryInterruptHandler(nQVBRALS100::tStatus& status) : _dpc(NULL)
{
   QV_RETURN_IF_FATAL(status);
   _dpc = nQVOXM100_createDPC(&tSecondaryInterruptHandler::_secondaryRedirect);
   if (_dpc == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusKernelFailure);
   }
}

void tSecondaryInterruptHandler::_secondaryRedirect(void* context)
{
   QVSDBG_ASSERT(context != NULL);
   static_cast<tSecondaryInterruptHandler*>(context)->handleInterrupt();
}

void tSecondaryInterruptHandler::destroyDPC()
{
   if (_dpc != NULL)
   {
      nQVOXM100_destroyDPC(_dpc);
      // Cleared so that a repeated call finds nothing to destroy.
      _dpc = NULL;
   }
}

}  // namespace nQVBRAL000
