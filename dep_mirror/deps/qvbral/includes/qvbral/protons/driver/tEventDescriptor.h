// The event descriptor every device operation takes first: the session of the call, or
// null for open and for the device-level events (add, start, remove).
#pragma once

#include <stddef.h>

namespace nQVBRAL000
{

class tSession;

class tEventDescriptor
{
public:
   tEventDescriptor() : _session(NULL) {}
   explicit tEventDescriptor(tSession* session) : _session(session) {}

   tSession* getSession() const { return _session; }

private:
   tSession* _session;
};

}  // namespace nQVBRAL000
