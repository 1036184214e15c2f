/*
 * Judges validity by comparing the reset counter with a snapshot, which only construction and
 * revalidate() take.
 */
#include <dravk_Utilities/invalidatableSession/ResetInvalidatableSession.h>

#include <qvatomicop/operations.h>
#include <qvsdbg/qvsdbg.h>

namespace dravk
{

ResetInvalidatableSession::ResetInvalidatableSession(const volatile uint32_t* resetCounter,
                                                     int32_t invalidCode)
    : _resetCounter(resetCounter), _invalidCode(invalidCode), _snapshot(0)
{
   QVSDBG_ASSERT(resetCounter != NULL);
   // Earlier resets do not count: if the counter reads 5 here, the session is valid until the
   // counter moves to 6.
   _snapshot = qvatomicop::load(_resetCounter);
}

ResetInvalidatableSession::~ResetInvalidatableSession() {}

void ResetInvalidatableSession::checkValid(nQVBRALS100::tStatus& status)
{
   if (!isValid())
   {
      QV_SET_STATUS(status, _invalidCode);
   }
}

void ResetInvalidatableSession::revalidate()
{
   _snapshot = qvatomicop::load(_resetCounter);
}

}  // namespace dravk
