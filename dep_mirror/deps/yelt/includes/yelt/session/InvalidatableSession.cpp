/*
 * Asks the subclass's isValid on each call and leaves status untouched when valid.
 */
#include <yelt/session/InvalidatableSession.h>

namespace yelt
{

void InvalidatableSession::checkValid(nQVBRALS100::tStatus& status)
{
   if (!isValid())
   {
      QV_SET_STATUS(status, _invalidCode);
   }
}

}  // namespace yelt
