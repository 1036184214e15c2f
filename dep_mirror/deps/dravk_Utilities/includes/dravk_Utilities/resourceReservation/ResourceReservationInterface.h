// One session's reservation of device resources.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class CleanupOperationComposite;

class ResourceReservationInterface
{
public:
   virtual ~ResourceReservationInterface() {}

   // Reserves mask for the session and registers the reservation's cleanup in the session's
   // composite.
   virtual void reserve(CleanupOperationComposite& composite, uint64_t mask,
                        nQVBRALS100::tStatus& status) = 0;
   // Returns the session's bits and unregisters the cleanup.
   virtual void release(CleanupOperationComposite& composite, nQVBRALS100::tStatus& status) = 0;
   // Refuses when a bit of mask is not held by the session.
   virtual void checkReserved(uint64_t mask, nQVBRALS100::tStatus& status) = 0;
   // Returns the session's bits; stays registered.
   virtual void cleanup(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace dravk
