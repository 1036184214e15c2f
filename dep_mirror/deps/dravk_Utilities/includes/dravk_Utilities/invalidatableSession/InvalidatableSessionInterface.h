// The view of a session that a device reset can invalidate.
#pragma once

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class InvalidatableSessionInterface
{
public:
   virtual ~InvalidatableSessionInterface() {}

   // True while the session is valid.
   virtual bool isValid() = 0;
   // Puts the session's invalid code into the status when the session is not valid.
   virtual void checkValid(nQVBRALS100::tStatus& status) = 0;
   // Makes the session valid again.
   virtual void revalidate() = 0;
};

}  // namespace dravk
