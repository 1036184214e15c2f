// The face of the bridge interrupt controller that the DMA interrupt waiters use: a notifier
// per DMA channel, whose work item wakes the channel's waiter when the channel's interrupt
// arrives.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace wexeltools
{

class WEXELDMAInterruptController;

class InterruptControllerInterface
{
public:
   virtual ~InterruptControllerInterface() {}

   // Registers a notifier for the channel that calls waiter->notify(channel, 0); a second one
   // for the same channel is discarded without an error. kStatusMemoryFull when it cannot be
   // allocated.
   virtual void addNotifier(WEXELDMAInterruptController* waiter, uint32_t channel,
                            nQVBRALS100::tStatus& status) = 0;
   // Removes the channel's notifier and cancels its queued work; nothing without one.
   virtual void removeNotifier(uint32_t channel) = 0;
   // Returns once no notifier's work runs (a work item already taken by the worker may still
   // call its waiter after removeNotifier). The waiters call it before they are freed.
   virtual void waitUntilNotifiersIdle() = 0;
};

}  // namespace wexeltools
