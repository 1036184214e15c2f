// One session's reservation of the device's resources, and the undo action that returns
// them. A session holds at most one reservation at a time.
//
// Lock order: the reservation's mutex, then the manager's.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/synchronization/synchronization.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationInterface.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>

namespace dravk
{

class ResourceReservation : public ResourceReservationInterface, public CleanupOperationInterface
{
public:
   // notReservedCode: reported by checkReserved. kStatusMemoryFull when the mutex cannot be
   // created.
   ResourceReservation(int32_t notReservedCode, ResourceReservationManager* manager,
                       nQVBRALS100::tStatus& status);
   // Destroys the mutex only: the bits go back through the session's cleanup list.
   ~ResourceReservation() override;

   // Asks the manager for mask; on success holds it and adds itself to the composite (once:
   // an empty mask, which holds nothing, may be reserved again and again). While
   // the session holds a reservation a second one is refused with the manager's
   // already-reserved code and nothing changes. When the cleanup cannot be registered the
   // bits go back to the manager, so none is held without a way to return it.
   void reserve(CleanupOperationComposite& composite, uint64_t mask,
                nQVBRALS100::tStatus& status) override;
   // Returns the held bits to the manager; on success holds none and removes itself from the
   // composite (kStatusOutOfWindow when it was not registered there).
   void release(CleanupOperationComposite& composite, nQVBRALS100::tStatus& status) override;
   // The not-reserved code when a bit of mask is not held; mask 0 always passes.
   void checkReserved(uint64_t mask, nQVBRALS100::tStatus& status) override;
   // Returns the held bits (if any) to the manager. Stays registered in the composite.
   void cleanup(nQVBRALS100::tStatus& status) override;

   uint64_t getReservedResourcesBitmask();

private:
   int32_t _notReservedCode;
   nQVBRAL000::tMutex _mutex;
   ResourceReservationManager* _manager;
   uint64_t reservedResourcesBitmask;

   ResourceReservation(const ResourceReservation&) = delete;
   ResourceReservation& operator=(const ResourceReservation&) = delete;
};

}  // namespace dravk
