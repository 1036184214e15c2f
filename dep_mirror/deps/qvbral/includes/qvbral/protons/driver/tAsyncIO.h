// One asynchronous IO of a device. The device core lists every busy IO on the device and,
// with a session, on the session; a suspension or a session abort cancels them.
#pragma once

#include <stddef.h>

#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

class tDeviceCore;
class tSession;

class tAsyncIO
{
public:
   enum tState
   {
      kStateUnused = 0,
      kStateBusy = 1,
   };

   tAsyncIO();
   virtual ~tAsyncIO();

   // Called by startAsyncIO once the IO is busy. Default: nothing.
   virtual void startCallback();
   // Asked to cancel; true when the IO may be completed at once.
   virtual bool cancel() = 0;
   // Called when the IO completes (the device core passes null). Default: nothing.
   virtual void completeCallback(void* argument);

   tState getState() const { return static_cast<tState>(_state); }
   bool isCancelRequested() const { return _cancelRequested; }
   tDeviceCore* getDevice() const { return _device; }
   tSession* getSession() const { return _session; }
   nQVBRALS100::tStatus& getStatus() { return _status; }

private:
   friend class tDeviceCore;

   // A list node that knows its IO; the node is the first member, so a node found in a
   // list converts back to its link.
   struct tLink
   {
      nQVBRAL200_tListNode node;
      tAsyncIO* owner;
   };
   static tAsyncIO* fromNode(nQVBRAL200_tListNode* node)
   {
      return reinterpret_cast<tLink*>(node)->owner;
   }

   tLink _deviceLink;
   tLink _sessionLink;
   nQVBRALS100::tStatus _status;
   tDeviceCore* _device;
   tSession* _session;
   int32_t _state;
   bool _cancelRequested;
   bool _skipCancel;  // an IO with this set is skipped by the cancel walks

   tAsyncIO(const tAsyncIO&) = delete;
   tAsyncIO& operator=(const tAsyncIO&) = delete;
};

}  // namespace nQVBRAL000
