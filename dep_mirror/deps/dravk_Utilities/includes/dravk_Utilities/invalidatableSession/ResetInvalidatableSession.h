// Session validity tied to a device's reset counter: the session is valid while the counter
// still holds the value it had when the session was created (or last revalidated). Every
// reset, stop and power suspension of the device increments the counter.
#pragma once

#include <stdint.h>

#include <qvatomicop/operations.h>

#include <dravk_Utilities/invalidatableSession/InvalidatableSessionInterface.h>

namespace dravk
{

class ResetInvalidatableSession final : public InvalidatableSessionInterface
{
public:
   // resetCounter: the device's counter, read and never written. invalidCode: reported by
   // checkValid once the session is invalid.
   ResetInvalidatableSession(const volatile uint32_t* resetCounter, int32_t invalidCode);
   ~ResetInvalidatableSession() override;

   bool isValid() override { return qvatomicop::load(_resetCounter) == _snapshot; }
   void checkValid(nQVBRALS100::tStatus& status) override;
   void revalidate() override;

   int32_t getInvalidCode() const { return _invalidCode; }

private:
   const volatile uint32_t* _resetCounter;
   int32_t _invalidCode;
   uint32_t _snapshot;
};

}  // namespace dravk
