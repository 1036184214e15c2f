// Gate sentry that refuses calls through a session opened before the device's last reset.
#pragma once

#include <stddef.h>

#include <dravk_Utilities/invalidatableSession/InvalidatableSessionInterface.h>
#include <dravk_Utilities/ioGate/IOGateSentryInterface.h>

namespace dravk
{

class InvalidatableSessionIOGateSentry : public IOGateSentryInterface
{
public:
   // session may be null: every call is then admitted.
   explicit InvalidatableSessionIOGateSentry(InvalidatableSessionInterface* session)
       : _session(session)
   {
   }
   ~InvalidatableSessionIOGateSentry() override {}

   void onEnterIOGate(nQVBRALS100::tStatus& status) override
   {
      if (status.isNotFatal() && _session != NULL)
      {
         _session->checkValid(status);
      }
   }

private:
   InvalidatableSessionInterface* _session;
};

}  // namespace dravk
