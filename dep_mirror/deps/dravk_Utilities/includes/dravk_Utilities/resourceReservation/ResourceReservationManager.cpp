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
   _mutex.acquire();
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
   _mutex.release();
}

void ResourceReservationManager::release(uint64_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _mutex.acquire();
   if ((mask & _reservedMask) == mask)
   {
      _reservedMask &= ~mask;
   }
   else
   {
      QV_SET_STATUS(status, _notReservedCode);
   }
   _mutex.release();
}

uint64_t ResourceReservationManager::getReservedMask()
{
   _mutex.acquire();
   const uint64_t mask = _reservedMask;
   _mutex.release();
   return mask;
}

}  // namespace dravk
