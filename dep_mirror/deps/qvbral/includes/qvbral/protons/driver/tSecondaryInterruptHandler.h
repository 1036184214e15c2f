// Secondary (DPC-level) interrupt handling.
//
// tSecondaryInterruptHandler owns a kernel DPC whose routine calls the handler's
// handleInterrupt. tDevice::scheduleSecondaryInterrupt schedules that DPC, with the handler
// as its context, from a primary (interrupt-level) handler.
//
// tSecondaryInterruptRedirector<T> forwards handleInterrupt to an owner object of type T:
// T must offer `void handleSecondaryInterrupt()`.
#pragma once

#include <stddef.h>

#include <qvbral/quarks/status/status.h>
#include <qvoxm/dpc.h>

namespace nQVBRAL000
{

class tSecondaryInterruptHandler
{
public:
   // Creates the DPC; kStatusKernelFailure when the kernel layer cannot create it (the handler then
   // exists without a DPC).
   explicit tSecondaryInterruptHandler(nQVBRALS100::tStatus& status);
   virtual ~tSecondaryInterruptHandler() {}

   // Runs at DPC level.
   virtual void handleInterrupt() = 0;

   // The DPC to schedule, with this handler as its context; null when creation failed.
   nQVOXM_tDPC getDPC() const { return _dpc; }

   // DPC routine: the context is the handler.
   static void _secondaryRedirect(void* context);

protected:
   // Destroys the DPC (waits until it is neither pending nor running). Null is skipped.
   void destroyDPC();

private:
   nQVOXM_tDPC _dpc;

   tSecondaryInterruptHandler(const tSecondaryInterruptHandler&) = delete;
   tSecondaryInterruptHandler& operator=(const tSecondaryInterruptHandler&) = delete;
};

template <class T>
class tSecondaryInterruptRedirector : public tSecondaryInterruptHandler
{
public:
   tSecondaryInterruptRedirector(T* owner, nQVBRALS100::tStatus& status)
       : tSecondaryInterruptHandler(status), _owner(owner)
   {
   }
   // The owner relinquishes its interrupt first, so no new DPC gets scheduled; a DPC still
   // pending runs before the destructor returns.
   ~tSecondaryInterruptRedirector() override { destroyDPC(); }

   void handleInterrupt() override { _owner->handleSecondaryInterrupt(); }

   T* getOwner() const { return _owner; }

private:
   T* _owner;
};

}  // namespace nQVBRAL000
