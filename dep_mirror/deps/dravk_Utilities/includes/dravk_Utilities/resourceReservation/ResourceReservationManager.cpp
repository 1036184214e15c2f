/*
 * Keeps one bit per resource in a single mask shared by all callers of the manager. Reserve and
 * release each test and update that mask under one hold of the mutex, so two callers cannot both
 * win the same bit. The mask records no owner, so a caller must return only bits it obtained
 * itself.
 */
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>

namespace dravk
{

ResourceReservationManager::ResourceReservationManager(int32_t alreadyReservedCode,
                                                       int32_t notReservedCode, uint64_t validMask,
                                                       int32_t invalidResourceCode,
                                                       nQVBRALS100::tStatus& status)
    : _alreadyReservedCode(alreadyReservedCode),
      _notReservedCode(notReservedCode),
      _invalidResourceCode(invalidResourceCode),
      _validMask(validMask),
      _reservedMask(0)
{
   _mutex.create(status);
}

ResourceReservationManager::ResourceReservationManager(int32_t alreadyReservedCode,
                                                       int32_t notReservedCode,
                                                       nQVBRALS100::tStatus& status)
    : ResourceReservationManager(alreadyReservedCode, notReservedCode, ~uint64_t(0), -1, status)
{
}

ResourceReservationManager::~ResourceReservationManager()
{
   _mutex.destroy();
}

void ResourceReservationManager::reserve(uint64_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   // Tested before the overlap, so a mask that fails both tests reports the invalid-resource code.
   // An empty mask passes both and changes nothing.
   if ((mask & ~_validMask) != 0)
   {
      QV_SET_STATUS(status, _invalidResourceCode);
   }
   else if ((mask & _reservedMask) != 0)
   {
      QV_SET_STATUS(status, _alreadyReservedCode);
   }
   else
   {
      _reservedMask |= mask;
   }
}

void ResourceReservationManager::release(uint64_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   // With 0x1 reserved, releasing 0x5 gives 0x1 after the AND, which differs from 0x5, so bit 0
   // stays reserved as well.
   if ((mask & _reservedMask) == mask)
   {
      _reservedMask &= ~mask;
   }
   else
   {
      QV_SET_STATUS(status, _notReservedCode);
   }
}

uint64_t ResourceReservationManager::getReservedMask()
{
   nQVBRAL000::tMutexGuard lock(_mutex);
   return _reservedMask;
}

}  // namespace dravk
