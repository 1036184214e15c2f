// Base of every session: what one open of the device file creates.
//
// The device core counts the session's IO (sessionIOCount) and signals the session drain
// event when it falls to 0 while closeSession waits for that (coreEvents.h) before it frees
// the session.
// A session must be destroyed with no IO counted, no waiter and no asynchronous IO listed
// (the destructor asserts all three).
#pragma once

#include <stdint.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/driver/coreEvents.h>
#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace nQVBRAL000
{

class tDeviceCore;
class tDeviceInterface;

class tSession
{
public:
   // Builds the drain event (counting form, count 1); kStatusMemoryFull when its spin lock cannot
   // be created.
   tSession(tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status);
   virtual ~tSession();

   // The interface through which the session was opened.
   tDeviceInterface* getDeviceInterface() const { return _deviceInterface; }
   // The interface's device: the target of every call on this session.
   tDeviceCore* getDevice() const;

   uint32_t getSessionIOCount() const { return coreEvents::drainCount(sessionIOCount); }
   bool isAborting() const { return _aborting; }

private:
   friend class tDeviceCore;
   friend class tAsyncIO;

   nQVBRAL200_tListNode _asyncIOList;
   tDeviceInterface* _deviceInterface;
   qvatomicop::Integer<uint32_t> sessionIOCount;
   nQVBRAL200_tSemEvent _drainEvent;
   bool _aborting;

   tSession(const tSession&) = delete;
   tSession& operator=(const tSession&) = delete;
};

}  // namespace nQVBRAL000
