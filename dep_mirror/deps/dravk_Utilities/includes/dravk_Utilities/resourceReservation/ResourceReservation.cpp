#include <dravk_Utilities/resourceReservation/ResourceReservation.h>

#include <qvsdbg/qvsdbg.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>

namespace dravk
{

ResourceReservation::ResourceReservation(int32_t notReservedCode,
                                         ResourceReservationManager* manager,
                                         nQVBRALS100::tStatus& status)
    : _notReservedCode(notReservedCode), _manager(manager), reservedResourcesBitmask(0)
{
   QVSDBG_ASSERT(manager != NULL);
   _mutex.create(status);
}

ResourceReservation::~ResourceReservation()
{
   _mutex.destroy();
}

// The composite is changed outside the reservation's mutex: the composite's own cleanup
// holds the composite's mutex while it takes the reservation's, and the two must not be taken
// in the opposite order here.
void ResourceReservation::reserve(CleanupOperationComposite& composite, uint64_t mask,
                                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   {
      nQVBRAL000::tMutexGuard lock(_mutex);
      if (reservedResourcesBitmask != 0)
      {
         QV_SET_STATUS(status, _manager->getAlreadyReservedCode());
         return;
      }
      _manager->reserve(mask, status);
      QV_RETURN_IF_FATAL(status);
      reservedResourcesBitmask = mask;
   }
   // An empty mask reserves nothing and may be given again and again: the reservation stays
   // registered once.
   composite.addUnlessHeld(this, status);
   if (status.isFatal())
   {
      nQVBRAL000::tMutexGuard lock(_mutex);
      nQVBRALS100::tStatus releaseStatus;
      _manager->release(reservedResourcesBitmask, releaseStatus);
      reservedResourcesBitmask = 0;
   }
}

void ResourceReservation::release(CleanupOperationComposite& composite,
                                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   {
      nQVBRAL000::tMutexGuard lock(_mutex);
      _manager->release(reservedResourcesBitmask, status);
      QV_RETURN_IF_FATAL(status);
      reservedResourcesBitmask = 0;
   }
   composite.remove(this, status);
}

void ResourceReservation::checkReserved(uint64_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   if ((mask & ~reservedResourcesBitmask) != 0)
   {
      QV_SET_STATUS(status, _notReservedCode);
   }
}

void ResourceReservation::cleanup(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   if (reservedResourcesBitmask == 0)
   {
      return;
   }
   _manager->release(reservedResourcesBitmask, status);
   if (status.isNotFatal())
   {
      reservedResourcesBitmask = 0;
   }
}

uint64_t ResourceReservation::getReservedResourcesBitmask()
{
   nQVBRAL000::tMutexGuard lock(_mutex);
   return reservedResourcesBitmask;
}

}  // namespace dravk
