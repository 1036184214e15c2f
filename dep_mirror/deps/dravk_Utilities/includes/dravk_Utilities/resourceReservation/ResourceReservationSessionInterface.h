// The view of a session that can hold a reservation of the device's resources.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace dravk
{

class CleanupOperationComposite;

class ResourceReservationSessionInterface
{
public:
   virtual ~ResourceReservationSessionInterface() {}
   // Reserves mask for the session; the reservation's undo action goes into composite.
   virtual void reserve(CleanupOperationComposite* composite, uint64_t mask,
                        nQVBRALS100::tStatus& status) = 0;
   // Returns the session's bits and takes the undo action out of composite.
   virtual void release(CleanupOperationComposite* composite, nQVBRALS100::tStatus& status) = 0;
   // Refuses when a bit of mask is not held by the session.
   virtual void checkReserved(uint64_t mask, nQVBRALS100::tStatus& status) = 0;
};

}  // namespace dravk
