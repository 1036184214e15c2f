// General form of a session that can become invalid: checkValid reports the session's
// invalid code whenever isValid says no.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace yelt
{

class InvalidatableSession
{
public:
   explicit InvalidatableSession(int32_t invalidCode) : _invalidCode(invalidCode) {}
   virtual ~InvalidatableSession() {}

   virtual bool isValid() = 0;

   // Sets the invalid code when the session is not valid. It does not look at the incoming
   // status first; the precedence rule keeps an earlier error.
   void checkValid(nQVBRALS100::tStatus& status);

   int32_t getInvalidCode() const { return _invalidCode; }

private:
   int32_t _invalidCode;
};

}  // namespace yelt
